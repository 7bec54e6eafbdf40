#pragma once

#include "admin/admin_host.h"
#include "allocation/large_pic_settings_ini.h"
#include "allocation/source_list_model.h"
#include "allocation/thumbnail_cache.h"
#include "allocation/waiting_journals.h"
#include "allocation/work_timer.h"
#include "foundation/main_window_services.h"
#include "platform/ole_date.h"
#include "platform/program_end.h"
#include "platform/seam.h"
#include "storage/exchange_host.h"

#include <QDateTime>
#include <QHash>
#include <QItemSelection>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QCheckBox;
class QListView;
class QListWidget;

namespace Ui {
class frmMain;
}

namespace qv {

class clsEXIFreader;
class clsUndos;
class colFamilies;
class frmLargePic;
struct SaveEntry;
struct SavePhoto;

// The main window: the program's start-up window; closing it ends the program. The class is split
// by concern over main_window*.cpp; the rules without widgets live in classes of their own.
// User-interface thread only.
class frmMain : public QMainWindow, public MainWindowServices, public AdminHost, public ExchangeHost {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one instance, or nullptr.
    static frmMain* instance();

    std::unique_ptr<::Ui::frmMain> ui;

    // --- Start-up and shut-down (main_window.cpp) ---
    void Form_Load();
    void Form_QueryUnload();
    // The session manager asks for the data to be safe (a logout may follow): the rectangle and
    // the undo file are written; the program goes on.
    void commitSessionData();
    void cmdExit_Click();
    void mnuFileExit_Click();
    // The version label's text for a version; notice is the text in front of the blanks.
    static QString versionLabelText(int major, int minor, int revision, const QString& notice);
    bool startupFinished() const { return m_StartupDone; }

    // --- Loading the data (main_window.cpp) ---
    void InitData();
    void InitButtons();
    bool ValidateSettingsOrShow();
    void mnuOptions_Click();
    void mnuFamilies_Click();

    // --- Source photo list and the shown photo (main_window_source.cpp) ---
    void LoadSource(bool pblnRemoveAllocated, bool pblnDebug = false);
    void ShowSrcFilesLoading(bool bShow);
    void SelectSrcFile(int16_t& Index);
    bool SrcFileSelected();
    void ClearSelectedSrcFiles();
    void HighlightSourceSelections(bool pblnHighlight);
    // A photo's date-time as the list and the display take it: its EXIF date taken when "Use EXIF date"
    // is ticked and it has one, else its file's modified time.
    OleDate photoDateTime(const QString& path);
    void ShowSrcFilesCnt();
    void DisplaySrcFile(bool pblnIgnoreReviewingUndo);
    void ShowLargePic();
    QString GetAllocStats(int16_t& mode);
    void imgPic_DblClick();
    void lvwSrcFiles_DblClick();
    // lvwSrcFiles' items, and its two image lists. The view is bound to the model on first use.
    SourceListModel& srcFilesList();
    QModelIndex srcFileIndex(int position) const; // position 1-based

    // --- Family list, day filter, selections (main_window_families.cpp) ---
    void LoadFamilies(std::optional<bool> vShowParent, std::optional<bool> vCurrOnly, bool bReselect, bool bWarnLost,
        std::optional<bool> vAutoFilter = std::nullopt);
    void ClearSelectedFamilies();
    void cmdSelectAll_Click();
    void cmdClearAll_Click();
    void lvwSrcFiles_ItemClick();
    void lstFamilies_Click();
    void lstFamilies_DblClick();

    // --- Families for both days (main_window_both_days.cpp) ---
    void mnuFamsBothDays_Click();

    // --- Saving (main_window_save.cpp) ---
    void SaveToFamilies();
    void RepeatSelect();
    void cmdSave_Click();
    void cmdRepeatnSave_Click();
    void cmdRepeatSelect_Click();
    void mnuSave_Click();
    void mnuRepeatnSave_Click();
    void mnuRepeatSelect_Click();

    // --- Undo and the review of undo levels (main_window_undo.cpp) ---
    // False when the level was not undone (refused or failed).
    bool UndoCurrLevel(bool KeepSelections);
    // Before a command that acts on photos or family folders (main_window_journals.cpp): the work a
    // cut-short run left waiting is finished first. False, with a message beginning with nothing,
    // while work that holds the photos or the target folder touch names waits (offering to give up
    // what waits for a folder gone since an earlier start); false too, with the photos loaded
    // again, when reload and work was finished.
    // chosen: the user chose the command, and chooses it again after a give-up; else it goes on.
    bool journalsSettled(const QString& nothing, const JournalTouch& touch, bool reload = true, bool chosen = true);
    // Before a command that files into the target folder or takes copies from it: the family folders
    // follow a database copied here by hand whose follow waited for the folder, once it is back. False,
    // with the photos loaded again and a message beginning with nothing, when that put photos back in the list.
    bool foldersFollowDatabase(const QString& nothing);
    // What a command on the chosen photos touches; with the target folder when copies is true.
    JournalTouch chosenPhotosTouch(bool copies) const;
    // What the undo of the level touches.
    JournalTouch undoLevelTouch(qint16 level) const;

    void ClearUndos();
    void cmdUndo_Click();
    void mnuUndo_Click();
    void cmdReviewUndoLA_Click();
    void cmdReviewUndoL1_Click();
    void cmdReviewUndoR1_Click();
    void cmdReviewUndoRA_Click();
    void cmdReviewUndoNew_Click();
    // Takes up the review of a level again after a command undid it (its number may now name another).
    void reviewUndoLevelAgain(qint16 level);
    // Leaves review mode (clsUndos.JumpToNewUndoLevel); a review that was on leaves no family selected,
    // as after a save, so that the reviewed level's families are not saved to the next photo.
    void leaveUndoReview();

    // --- Delete, put aside, rotate (main_window_actions.cpp) ---
    void cmdDelete_Click();
    void cmdMoveToTemp_Click();
    void cmdRotateLeft_Click();
    void cmdRotateRight_Click();
    void mnuDelete_Click();
    void mnuMoveToTemp_Click();
    void mnuRotateLeft_Click();
    void mnuRotateRight_Click();
    void removeSelectedPhotos(bool putAside);
    void rotateSelectedPhotos(bool right);

    // --- Refresh and the External menu (main_window_exchange.cpp) ---
    void mnuRefresh_Click();
    void mnuExportUnalloc_Click();
    void mnuImportUnalloc_Click();
    void mnuExportBatchfiles_Click();
    void mnuImportBatchfiles_Click();
    void mnuImportFromPortableCopy_Click();
    void mnuPrepWebUpload_Click();
    void mnuPrepCopyToCD_Click();

    // --- Help menu (main_window.cpp) ---
    void mnuHelpHelp_Click();
    void mnuHelpCheckOnlineForUpdates_Click();
    void mnuHelpAbout_Click();

    // --- View options, hints, work stopwatch (main_window_view.cpp) ---
    void chkAutoFilterFamsByDay_Click();
    void chkShowCurrFamsOnly_Click();
    void chkShowParent_Click();
    void chkShowRemovedPhotos_Click();
    void chkThumbnails_Click();
    void chkUseEXIFdate_Click();
    void lstFamilies_MouseMove();
    void lvwSrcFiles_MouseMove();
    void ShowMsg(const QString& msg);
    void HintsTimedOut(bool& result);
    void Timer1_Timer();
    // The stopwatch's part of a click in the family list.
    void WorkStopwatchFamilyClick();
    // Monotonic seconds since start-up.
    float runSeconds() const;

    // MainWindowServices, ExchangeHost (setStatusText serves both)
    void setStatusText(const QString& text) override;
    void setWindowEnabled(bool enabled) override;
    bool windowEnabled() const override;
    QString caption() const override;
    QWidget* widget() override;
    int photoItemCount() const override;
    QString photoItemTag(int position) const override;
    QString photoItemKey(int position) const override;
    QString srcFileCell(int row, int column) const override;
    void refresh() override;
    void familyFolderRenamed(const QString& from, const QString& to) override;
    void photosUntagged(const QStringList& formerPaths) override;
    // AdminHost
    void settingsSaved() override;
    void optionsClosed() override;
    void clearUndos() override;
    void endProgram(bool saveWindowRects) override;
    int srcFilesCount() const override;
    void reloadSourceWithDebugList() override;
    std::vector<UndoTargetEdit> undoTargetEdits(const std::vector<FolderRename>& folders) const override;
    bool applyUndoTargetEdits(const std::vector<UndoTargetEdit>& edits, bool back) override;
    bool familiesFree(
        const std::vector<int32_t>& familyIDs, const QStringList& folderNames, const QString& nothing) override;

    // --- State (names as the rest of the program uses them) ---
    // start-up
    QDateTime m_StartTime;
    qint64 m_StartMonoMs = 0; // the clock's monotonic time at m_StartTime
    int32_t m_PicMaxH = 0;
    int32_t m_PicMaxW = 0;
    std::unique_ptr<clsUndos> m_Undos;
    // loaded by InitData
    bool m_UseEXIFdate = false;
    bool m_AutoReselPriv = false;
    OleDate m_MorningSessEnd = 0;
    OleDate m_AfternoonSessEnd = 0;
    bool m_BeepOnDtChg = false;
    // display of the selected photo
    OleDate m_LastPhotoDate = 0;
    int16_t m_LastPhotoSess = 0;
    std::unique_ptr<clsEXIFreader> m_EXIF; // made on first use
    SourceListModel m_SrcFilesList;
    SourceImageList imlSourceThumbs;
    SourceImageList imlSourceText;
    ThumbnailCache m_SrcThumbCache; // thumbnails of this run, so a reload decodes only what changed
    QImage m_PreviewPicture; // the picture behind imgPic, at up to screen size, for the large-picture window
    IniLargePicSettings m_LargePicSettings;
    QPointer<frmLargePic> m_LargePic;
    // family list
    std::unique_ptr<colFamilies> m_FamiliesByParent;
    std::unique_ptr<colFamilies> m_FamiliesByName;
    int32_t m_PrivIdx = 0;
    // save, undo review
    int16_t m_SaveCount = 0;
    bool m_RepeatAvail = false;
    int16_t m_ReviewRetIdx = -1;
    // hints and the work stopwatch
    bool m_HintsTimedOut = false;
    float m_WorkSecs = 0;
    float m_LastFamClick = 0;
    WorkTimer Timer1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fatal ends close the database before the program ends.
    class ClosingProgramEnd : public ProgramEnd {
    public:
        explicit ClosingProgramEnd(ProgramEnd& next)
            : m_next(next)
        {
        }
        [[noreturn]] void endNow(int exitCode) override;

    private:
        ProgramEnd& m_next;
    };

    // The save's selections and its end (main_window_save.cpp).
    std::vector<SaveEntry> selectedSaveEntries() const;
    // The photos of these list rows, with the paths they have now; firstPosition gets the first row's.
    std::vector<SavePhoto> savePhotosAt(const std::vector<int>& rows, int* firstPosition) const;
    void saveToFamilies();
    void selectPhotoAfterSave(int firstPosition);

    // Form_QueryUnload's steps; saveWindowRect false leaves FormRectMn alone. Ends the program.
    void shutDown(bool saveWindowRect);
    void saveSessionData(bool saveWindowRect);
    void wireControls();
    void placeVersionBand();
    // Runs the handler only once start-up has finished (input during start-up is ignored).
    template <class Sender, class Signal> void onInput(Sender* sender, Signal signal, void (frmMain::*handler)());
    // The view handlers' reload of the source list, keeping the selected photo when it is still listed.
    void reloadSourceKeepingPhoto(bool keepPhoto);
    QString selectedPhotoPath();
    void selectPhotoByPath(const QString& path);
    // Sets a check box from the program without running its handler.
    static void setCheckedQuietly(QCheckBox* box, bool checked);

    // The display, the photo commands and Save follow lvwSrcFiles' current item and selection, whatever
    // changed them (main_window_source.cpp): a change is followed once the input that made it has been
    // handled, or, for the program's own changes, on the next pass of the event loop.
    void srcSelectionChanged();
    void followSrcSelection(bool input);
    // The photo the display shows: the current item when it is selected, else the selected photo shown
    // most recently, else the first selected one; invalid when no photo is selected.
    QModelIndex shownSrcIndex() const;
    // The list lvwSrcFiles shows (tests may give it another), or nullptr.
    const SourceListModel* viewedSrcList() const;
    // In review mode a photo the review did not mark may be neither current nor selected: the list's
    // selection and current item go back to what the display last followed, and the user is told.
    bool reviewRefuses();
    void rememberShownPhoto(const QModelIndex& shown);
    void clearPhotoDisplay();
    // The selected photos, by key with their tag-free names, as a command finds them when the user
    // gives it; what the command does on the way (undoing a reviewed level) adds none to them.
    QHash<QString, QString> chosenSrcPhotos() const;
    // The list rows still holding chosen photos, in list order. unallocatedOnly leaves out those
    // marked allocated: after the undo of a reviewed level, the photos it left filed.
    std::vector<int> chosenSrcRows(const QHash<QString, QString>& chosen, bool unallocatedOnly = false) const;
    // Exactly these list rows selected; the current item stays.
    void selectSrcRowsOnly(const std::vector<int>& rows);
    // Delete, Rotate, Put Aside, the repeat commands and "List families for both days" follow the photos.
    void enablePhotoCommands();
    // Save and its menu item: a photo selected, none of the selected marked allocated, and a family
    // (not only the privacy entry) selected.
    void enableSave();
    // The large-picture window's first place: beside this window, or over its picture.
    void placeLargePicFirstTime();

    bool m_StartupDone = false;
    bool m_CloseRequested = false; // a close asked for during a long job runs after it
    bool m_Placed = false; // start-up has placed the window, so its rectangle is worth saving
    bool m_ShuttingDown = false;
    bool m_WaitingForSettings = false; // InitData stopped for want of valid settings
    // What the display last followed: the photo shown, the current item and the selection then, and
    // the photos shown before (newest last), one of which is shown when the current item is deselected.
    QString m_ShownKey;
    QString m_FollowedCurrentKey;
    QItemSelection m_ShownSelection;
    QStringList m_ShownHistory;
    bool m_SrcFollowPending = false;
    bool m_Following = false;
    int m_PhotosUntagged = 0; // photos a follow of the families put back in the list
    QTimer m_SrcFollowTimer;
    ClosingProgramEnd m_ClosingEnd;
    ScopedSeam<ProgramEnd> m_EndSeam;
};

} // namespace qv
