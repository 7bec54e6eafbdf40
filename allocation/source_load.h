#pragma once

#include <QString>
#include <functional>

namespace qv {

class cThumbnailGenerator;
class SourceImageList;
class SourceListModel;
class ThumbnailCache;

// What a load of the source list needs of the main window. User-interface thread only.
class SourceLoadHost {
public:
    virtual ~SourceLoadHost() = default;
    // lblMsg, repainted at once.
    virtual void setStatusText(const QString& text) = 0;
    // The thumbnail (icon) view or the one-column file-name view of lvwSrcFiles.
    virtual void setListView(bool thumbnails) = 0;
    // m_Undos: JumpToNewUndoLevel, SaveToFile, LoadFromFile (fills rows 1 to gintSrcFilesUndoCnt
    // of gstrSrcFiles, and may add their thumbnails to the thumbnail list), SetUndoLevelsCntLbl.
    virtual void jumpToNewUndoLevel() = 0;
    virtual void saveUndoFile() = 0;
    virtual void loadUndoFile() = 0;
    virtual void setUndoLevelsCntLbl() = 0;
    // frmMain.ShowSrcFilesCnt
    virtual void showSrcFilesCnt() = 0;
};

struct SourceLoadOptions {
    bool removeAllocated = false; // allocated photos stay out of the list (not out of the table)
    bool debug = false; // write the debug list of the scan and open it
    bool thumbnails = false; // chkThumbnails ticked
    bool useExifDate = false; // m_UseEXIFdate
    double morningSessEnd = 0; // m_MorningSessEnd
    double afternoonSessEnd = 0; // m_AfternoonSessEnd
    bool formLoaded = false; // gblnFormLoaded: the undo file is written before it is read
    QString srcDir; // settings SrcDir and SrcDirInclSubs
    bool inclSubs = false;
    QString portableXfrDir; // setting PortableCopyXfrDir: never photos to sort, also inside srcDir
    QString placeholderPath; // ThumbnailPlaceholder.gif in the program folder

    // The settings' and the program folder's part.
    static SourceLoadOptions fromSettings();
};

// The parts of the main window a load fills.
struct SourceLoadTargets {
    SourceListModel& list; // lvwSrcFiles
    SourceImageList& thumbs; // imlSourceThumbs
    const SourceImageList& textIcons; // imlSourceText
    cThumbnailGenerator& generator; // gobjThumbGen
    ThumbnailCache* cache = nullptr; // thumbnails of this run, for reloads
};

// frmMain.LoadSource: rebuilds gstrSrcFiles (undo rows first, then the scan of the source folder) and
// the list. Errors are reported naming "LoadSource()" and end the load (the rows not yet listed stay
// out); a thumbnail that cannot be made shows the placeholder. Ends the program after its message
// when the placeholder is missing in thumbnail view. Closing the progress window stops the listing
// with the rows listed so far. False when an error ended the load.
bool LoadSourceList(SourceLoadHost& host, const SourceLoadTargets& targets, const SourceLoadOptions& options);

// Sets the colour icons of the unallocated ("BLACK") items of a file-name list as a load would give
// them in the list's present order, after photos came back into it; dateOf gives the date-time of a
// row of gstrSrcFiles whose item carries none, and the item keeps it.
void recolourSourceList(
    SourceListModel& list, double morningEnd, double afternoonEnd, const std::function<double(int row)>& dateOf);

// What the list holds, for a benchmark that checks a start of the program from outside: path + ".txt"
// gets a line per item (key, photo path, picture width and height, tab-separated) and path + ".raw"
// the items' pictures one after the other, three bytes a pixel (RGB), rows without padding.
bool writeSourceListDump(const SourceListModel& list, const QString& path);

} // namespace qv
