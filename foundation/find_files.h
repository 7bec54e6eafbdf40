#pragma once

#include <QString>
#include <vector>

namespace qv {

// Lists the items of a folder, optionally of its whole subtree, one item per call: depth first,
// a folder before its contents, the entries of each folder in name order ignoring case (as NTFS
// returns them). Symbolic links to folders are returned as folders but never entered, so a link
// loop cannot trap the walk. Names match the pattern under lib_Like rules, case ignored.
// Create one finder per walk: FindFirstFile once, then FindNextFile until it returns false.
class lib_clsFindFiles {
public:
    enum : int { FilesOnly = 1, FoldersOnly = 2, FilesAndFolders = 3 };

    // Abandons the rest of the deepest open folder; the next FindNextFile goes on in its parent.
    void CloseCurrentFindLevel();
    short CurrentFindLevel() const { return m_currentLevel; }
    QString CurrentFindLevelFullPath() const { return levelPath(m_fullPaths, m_currentLevel); }
    // The start folder; during a recursive walk the name of the sub-folder found last.
    QString Dir() const { return m_dir; }
    bool DirChanged() const { return m_dirChanged; }
    QString File() const { return m_file; }

    // With startDir empty, the folder and the pattern are the two parts of filespec; otherwise
    // filespec is the pattern. "*.*" stands for "*". False when nothing matches or the folder
    // cannot be read.
    bool FindFirstFile(const QString& filespec, const QString& startDir = {}, bool includeSubfolders = false);
    // Raises AppError (source "FindNextFile()") beyond 9999 folder levels.
    bool FindNextFile();

    // The full folder path of a level; 0 or none means the current level, and *level then
    // receives the current level.
    QString FullDir(short* level = nullptr) const;
    QString FullFile() const;
    bool IsDir() const { return m_lastIsDir; }
    // The current level's folder relative to the start folder ("" in the start folder).
    QString RecursedDir() const { return levelPath(m_relPaths, m_currentLevel); }
    void setSearchType(int type) { m_searchType = type; }
    int SearchType() const { return m_searchType; }

private:
    struct Entry {
        QString name;
        bool isDir;
        bool isLink;
    };
    struct Listing {
        std::vector<Entry> entries;
        size_t next = 0;
    };
    static bool list(const QString& folder, Listing* out);
    static QString levelPath(const std::vector<QString>& paths, short level);
    bool matches(const QString& name) const;
    void setLevelPaths(size_t level, const QString& name);

    bool m_dirChanged = false;
    bool m_includeSubs = false;
    bool m_lastIsDir = false;
    bool m_descendNext = false;
    int m_searchType = FilesOnly;
    short m_currentLevel = 0;
    std::vector<Listing> m_open; // m_open[i] is level i + 1
    QString m_dir;
    QString m_file;
    QString m_pattern;
    std::vector<QString> m_fullPaths { QString() }; // index = level; level 0 stays ""
    std::vector<QString> m_relPaths { QString() };
};

} // namespace qv
