/*
 * Walks a folder, and its subtree if asked, with a stack of sorted listings, so that a call can
 * stop at one item and the next can go on from there. FindFirstFile splits the filespec, reads the
 * start folder and lets FindNextFile look for the first item. FindNextFile takes entries from the
 * deepest listing, pushes a listing for a sub-folder and pops it when it is used up. The path
 * lists are indexed by level, so m_currentLevel leads to the folder of the item found last.
 */
#include "foundation/find_files.h"

#include "foundation/like_pattern.h"
#include "platform/app_error.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace qv {

namespace {

// Low enough for a level to fit in a short, which the casts to m_currentLevel depend on.
constexpr size_t kMaxLevels = 9999;

QString join(const QString& folder, const QString& name)
{
    // Keeps relative paths free of a leading slash: level 1 is "", so a sub-folder "docs" of the
    // start folder becomes "docs", not "/docs".
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

bool lib_clsFindFiles::list(const QString& folder, Listing* out)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    out->entries.clear();
    out->next = 0;
    while (const dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        Entry e { QFile::decodeName(n), d->d_type == DT_DIR, d->d_type == DT_LNK };
        // The type from readdir does not settle these two cases. lstat tells whether an untyped
        // entry is itself a link; stat follows the link, so a link to a folder counts as a folder
        // and a dangling link as a file.
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            const QByteArray full = native + '/' + n;
            struct stat st;
            if (d->d_type == DT_UNKNOWN && ::lstat(full.constData(), &st) == 0)
                e.isLink = S_ISLNK(st.st_mode);
            e.isDir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out->entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out->entries.begin(), out->entries.end(), [](const Entry& a, const Entry& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        // Names that differ only in case compare equal above; the exact comparison gives them a
        // fixed order, "A.txt" before "a.txt".
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

QString lib_clsFindFiles::levelPath(const std::vector<QString>& paths, short level)
{
    return level >= 0 && static_cast<size_t>(level) < paths.size() ? paths[static_cast<size_t>(level)] : QString();
}

bool lib_clsFindFiles::matches(const QString& name) const
{
    return lib_Like(name, m_pattern, Qt::CaseInsensitive);
}

void lib_clsFindFiles::setLevelPaths(size_t level, const QString& name)
{
    // Needs level 2 or higher, because the parent's paths are read from level - 1. The lists grow
    // but do not shrink; old deeper entries are overwritten before the walk enters that level
    // again.
    if (m_fullPaths.size() <= level) {
        m_fullPaths.resize(level + 1);
        m_relPaths.resize(level + 1);
    }
    m_fullPaths[level] = join(m_fullPaths[level - 1], name);
    m_relPaths[level] = join(m_relPaths[level - 1], name);
}

void lib_clsFindFiles::CloseCurrentFindLevel()
{
    if (!m_open.empty())
        m_open.pop_back();
    // Without this the next call would still enter the folder returned last, although its parent
    // has just been closed.
    m_descendNext = false;
    if (m_currentLevel > static_cast<short>(m_open.size()))
        m_currentLevel = static_cast<short>(m_open.size());
}

bool lib_clsFindFiles::FindFirstFile(const QString& filespec, const QString& startDir, bool includeSubfolders)
{
    QString folder = startDir;
    m_pattern = filespec;
    if (startDir.isEmpty()) {
        const qsizetype slash = filespec.lastIndexOf('/');
        folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : filespec.left(slash));
        m_pattern = filespec.mid(slash + 1);
    }
    m_pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"), Qt::CaseInsensitive);
    m_dir = folder;
    m_open.clear();
    m_descendNext = false;
    m_lastIsDir = false;
    m_dirChanged = false;
    m_includeSubs = includeSubfolders;
    m_file.clear();

    Listing top;
    // The stack was emptied above, so after a failure here FindNextFile returns false as well.
    if (!list(folder, &top))
        return false;
    if (!includeSubfolders) {
        // A flat walk asks the listing for the pattern itself.
        std::erase_if(top.entries, [this](const Entry& e) { return !matches(e.name); });
        if (top.entries.empty())
            return false;
    }
    m_open.push_back(std::move(top));
    m_fullPaths.assign(2, QString());
    m_relPaths.assign(2, QString());
    m_fullPaths[1] = folder;
    m_currentLevel = 1;
    return FindNextFile();
}

bool lib_clsFindFiles::FindNextFile()
{
    // The last call returned a folder, which is entered only now so that it comes before its
    // contents. Its path was stored one level below the open listings. If it cannot be read, the
    // walk goes on in its parent.
    if (m_descendNext) {
        m_descendNext = false;
        m_dirChanged = true;
        Listing sub;
        if (list(m_fullPaths[m_open.size() + 1], &sub))
            m_open.push_back(std::move(sub));
    } else {
        m_dirChanged = false;
    }
    while (!m_open.empty()) {
        Listing& listing = m_open.back();
        if (listing.next >= listing.entries.size()) {
            m_open.pop_back();
            if (m_open.empty())
                break;
            m_dirChanged = true;
            continue;
        }
        // The position moves on before any test, so an entry that is skipped or returned is not
        // met again.
        const Entry e = listing.entries[listing.next++];
        const size_t level = m_open.size();
        m_file = e.name;
        if (e.isDir && m_includeSubs && !e.isLink) {
            if (level + 1 > kMaxLevels)
                throw AppError(kErrLibGeneral, QStringLiteral("FindNextFile()"),
                    QStringLiteral("Too many dir levels (%1)").arg(level + 1));
            m_dir = e.name;
            setLevelPaths(level + 1, e.name);
            // A folder that is not to be returned is still entered at once: with "*.txt", the
            // files in "docs" are found although "docs" does not match.
            if (matches(e.name) && m_searchType != FilesOnly) {
                m_lastIsDir = true;
                // The level of the folder that holds the item, not of the item itself, so FullFile
                // gives parent plus name for folders too.
                m_currentLevel = static_cast<short>(level);
                m_descendNext = true;
                return true;
            }
            m_dirChanged = true;
            Listing sub;
            if (list(m_fullPaths[level + 1], &sub))
                m_open.push_back(std::move(sub));
            continue;
        }
        if (e.isDir ? m_searchType == FilesOnly : m_searchType == FoldersOnly)
            continue;
        if (matches(e.name)) {
            m_lastIsDir = e.isDir;
            m_currentLevel = static_cast<short>(level);
            return true;
        }
        m_file.clear();
    }
    m_lastIsDir = false;
    return false;
}

QString lib_clsFindFiles::FullDir(short* level) const
{
    if (!level || *level == 0) {
        if (level)
            *level = m_currentLevel;
        return levelPath(m_fullPaths, m_currentLevel);
    }
    return levelPath(m_fullPaths, *level);
}

QString lib_clsFindFiles::FullFile() const
{
    return join(FullDir(), m_file);
}

} // namespace qv
