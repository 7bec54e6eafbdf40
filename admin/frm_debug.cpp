/*
 * Runs the maintenance commands behind the window's four buttons and keeps track of its single
 * instance. Work on the running program goes through adminHost, which can be null; the handlers
 * test for that and then do without it. Where a result is shown afterwards, the hourglass guard's
 * scope is closed first, so the pointer is back to normal while the user reads.
 */
#include "admin/frm_debug.h"

#include "admin/admin_host.h"
#include "admin/globals.h"
#include "admin/maintenance.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/window_helpers.h"
#include "platform/variant.h"
#include "storage/progress_protocol.h"
#include "storage/settings.h"
#include "ui_frm_debug.h"

#include <QPointer>

namespace qv {

namespace {
// The pointer turns null by itself when the window deletes itself on closing, so ShowDebugForm
// then makes a new window instead of using a dead one.
QPointer<frmDebug> g_form;
}

frmDebug::frmDebug(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<::Ui::frmDebug>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->cmdResetForms, &QPushButton::clicked, this, &frmDebug::cmdResetForms_Click);
    connect(ui->cmdSrcFilesDebug, &QPushButton::clicked, this, &frmDebug::cmdSrcFilesDebug_Click);
    connect(ui->cmdSrcFilesToClipboard, &QPushButton::clicked, this, &frmDebug::cmdSrcFilesToClipboard_Click);
    connect(ui->cmdSyncDatesMfromE, &QPushButton::clicked, this, &frmDebug::cmdSyncDatesMfromE_Click);
}

// Defined here, where the Ui class is complete, because the unique_ptr needs the full type to
// delete it.
frmDebug::~frmDebug() = default;

void frmDebug::cmdResetForms_Click()
{
    if (lib_SystemBox(MsgIcon::Question,
            QStringLiteral("This will reset the forms then end the program. Changes take effect when you restart "
                           "the program.\nContinue?"),
            MsgButtons::YesNo, MsgAnswer::Yes)
        != MsgAnswer::Yes)
        return;
    // The rectangles are emptied before the shut-down is asked for, while the program is still
    // fully running.
    for (const char* key : { "FormRectMn", "FormRectEP1", "FormRectEP2" })
        SaveIniSetting(QString::fromLatin1(key), Variant(QString()));
    // The normal shut-down, so the undo levels are kept; only the rectangles stay empty.
    if (AdminHost* host = adminHost())
        host->endProgram(false);
}

void frmDebug::cmdSrcFilesDebug_Click()
{
    HourglassGuard hourglass;
    if (AdminHost* host = adminHost())
        host->reloadSourceWithDebugList();
}

void frmDebug::cmdSrcFilesToClipboard_Click()
{
    if (!gblnFormLoaded
        && lib_SystemBox(MsgIcon::Question,
               QStringLiteral("System has not fully loaded yet so results may not be complete.\nContinue anyway?"),
               MsgButtons::YesNo, MsgAnswer::No)
            != MsgAnswer::Yes)
        return;
    QString text;
    {
        HourglassGuard hourglass;
        AdminHost* host = adminHost();
        // The callback uses host without a test, so with no host the row count is given as 0 and
        // there is no cell to ask for.
        text = loadedSourcesCsv(
            host ? host->srcFilesCount() : 0, [host](int row, int column) { return host->srcFileCell(row, column); });
        lib_SetClipboardText(text);
    }
    ShowTextFile(text, QString());
}

void frmDebug::cmdSyncDatesMfromE_Click()
{
    // Asked in a box of its own: the folder dialog does not show its title as a question.
    if (lib_SystemBox(MsgIcon::Question,
            QStringLiteral("This will sync the mod date to the EXIF date for all picture files.\nContinue?"),
            MsgButtons::YesNo, MsgAnswer::Yes)
        != MsgAnswer::Yes)
        return;
    const QString folder = lib_BrowseForFolder(
        GetIniSetting(QStringLiteral("SrcDir")), QStringLiteral("Sync Dates: select the folder of the photos"), this);
    // An empty path means there is no folder to work on; nothing has been changed up to here.
    if (folder.isEmpty())
        return;
    const bool subfolders
        = lib_SystemBox(MsgIcon::Question, QStringLiteral("Include subdirectories?"), MsgButtons::YesNo, MsgAnswer::Yes)
        == MsgAnswer::Yes;
    SyncDatesOutcome outcome;
    {
        HourglassGuard hourglass;
        outcome = syncModDatesToExif(folder, subfolders);
    }
    // A cancelled run gives no report, and lblMsg keeps the text of the run before it.
    if (outcome.cancelled)
        return;
    const QString report = syncDatesReport(outcome);
    ui->lblMsg->setText(report);
    lib_Information(report);
}

void ShowDebugForm()
{
    if (!g_form)
        g_form = new frmDebug;
    g_form->show();
    // Brings the window to the front when it was already open behind others.
    g_form->raise();
}

QWidget* loadedDebugForm()
{
    return g_form.data();
}

} // namespace qv
