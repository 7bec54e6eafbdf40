#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// What the exchange commands need of the main window, which implements it and wires its
// External menu to the commands in exchange_*.h. User-interface thread only.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    // frmMain.lvwSrcFiles: the number of list items and, by position 1 to count, an item's Tag
    // (PhotoListTag) and Key ("K" and its gstrSrcFiles row).
    virtual int photoItemCount() const = 0;
    virtual QString photoItemTag(int position) const = 0;
    virtual QString photoItemKey(int position) const = 0;
    // gstrSrcFiles: column 1 the name without allocation tag, 2 the current full path.
    virtual QString srcFileCell(int row, int column) const = 0;
    // frmMain.lblMsg
    virtual void setStatusText(const QString& text) = 0;
    // frmMain.mnuRefresh_Click: replays waiting batch files and reloads both lists.
    virtual void refresh() = 0;
    // A replayed "NTD" line renamed a family folder (full paths; the folder may be missing on this
    // PC): the undo rows under it take the new folder, as after a rename in the Families window.
    virtual void familyFolderRenamed(const QString& from, const QString& to)
    {
        (void)from;
        (void)to;
    }
    // An import took the tags off these photos (their full paths before), as their IDs name other
    // children now: the undo levels forget them, so that they are listed again to be filed.
    virtual void photosUntagged(const QStringList& formerPaths) { (void)formerPaths; }
};

// The registered main window, or nullptr before it exists (and in most tests). The program's
// replay tells it of the folders it renames.
ExchangeHost* exchangeHost();
void setExchangeHost(ExchangeHost* host);

} // namespace qv
