#pragma once

namespace qv {

// What the administration windows need of the main window; frmMain implements it and registers
// itself for its lifetime. User-interface thread only.
class AdminHost {
public:
    virtual ~AdminHost() = default;
    // The Options window saved new settings: the pictures are cleared, then InitButtons and InitData.
    virtual void settingsSaved() = 0;
    // The Options window saved a new source or target folder with batch files on: the undo levels
    // no longer fit them (frmMain.ClearUndos).
    virtual void clearUndos() = 0;
    // Ends the program through the main window's shut-down (undo file written, database closed);
    // saveWindowRects false leaves the stored window rectangles alone.
    virtual void endProgram(bool saveWindowRects) = 0;
};

// The registered main window, or nullptr before it exists (and in most tests).
AdminHost* adminHost();
void setAdminHost(AdminHost* host);

} // namespace qv
