#include "admin/family_changes.h"
#include "allocation/main_window.h"
#include "foundation/error_handler.h"
#include "foundation/window_helpers.h"
#include "imaging/large_pic_form.h"
#include "platform/app_error.h"
#include "storage/replay/replay.h"
#include "storage/exchange/batchfiles.h"
#include "storage/exchange/cd_web.h"
#include "storage/exchange/database_transfer.h"
#include "storage/exchange/portable_import.h"
#include "storage/exchange/unallocated.h"
#include "storage/progress_protocol.h"
#include "ui_frm_main.h"

namespace qv {

// Refresh, and the External menu's exchange with other PCs, portable copies, CD and web.

void frmMain::mnuRefresh_Click()
{
    ui->imgPic->clear();
    if (m_LargePic && lib_IsLoaded(m_LargePic))
        m_LargePic->setPicture(QImage());
    InitButtons();
    try {
        // The family folders follow a replaced database before a replay files into them.
        FollowWaitingReplacedDatabase();
        ProcessBatchfiles();
    } catch (const AppError& e) {
        ProgressBarHide(); // a replay cut short by the error left the window disabled
        lib_ErrorHandler(QStringLiteral("frmMain.mnuRefresh_Click"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        ProgressBarHide();
        lib_ReportOutOfMemory(QStringLiteral("frmMain.mnuRefresh_Click"));
    }
    InitData();
}

void frmMain::refresh()
{
    mnuRefresh_Click();
}

namespace {
template <class Command> void runExchange(const char* name, Command command)
{
    try {
        command();
    } catch (const AppError& e) {
        // The progress of a command cut short by the error had disabled the window.
        ProgressBarHide();
        lib_ErrorHandler(QStringLiteral("frmMain.") + QString::fromLatin1(name), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        ProgressBarHide();
        lib_ReportOutOfMemory(QStringLiteral("frmMain.") + QString::fromLatin1(name));
    }
}
} // namespace

void frmMain::mnuExportUnalloc_Click()
{
    runExchange("mnuExportUnalloc_Click", [this] { ExportUnallocated(*this); });
}

void frmMain::mnuImportUnalloc_Click()
{
    runExchange("mnuImportUnalloc_Click", [this] { ImportUnallocated(*this); });
}

void frmMain::mnuExportBatchfiles_Click()
{
    runExchange("mnuExportBatchfiles_Click", [this] {
        // A family delete that waited for the target folder goes out with this export, once the folder is there.
        FinishWaitingFamilyDelete();
        ExportBatchfiles(*this);
    });
}

void frmMain::mnuImportBatchfiles_Click()
{
    runExchange("mnuImportBatchfiles_Click", [this] { ImportBatchfiles(*this); });
}

void frmMain::mnuImportFromPortableCopy_Click()
{
    runExchange("mnuImportFromPortableCopy_Click", [this] { ImportFromPortableCopy(*this); });
}

void frmMain::mnuPrepWebUpload_Click()
{
    runExchange("mnuPrepWebUpload_Click", [this] { PrepWebUpload(*this); });
}

void frmMain::mnuPrepCopyToCD_Click()
{
    runExchange("mnuPrepCopyToCD_Click", [this] { PrepCopyToCD(*this); });
}

} // namespace qv
