#pragma once

#include <QString>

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
};

} // namespace qv
