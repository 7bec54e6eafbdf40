/*
 * Looks up families for two days together, today and the day the selected photo was taken, and
 * shows the message if one comes back. It needs a selected photo, a database connection and a
 * valid row in the source table; without one of these the click does nothing.
 */
#include "allocation/both_days.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/photo_session.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "foundation/error_handler.h"
#include "foundation/message_box.h"
#include "imaging/exif_reader.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/globals.h"
#include "ui_frm_main.h"

namespace qv {

void frmMain::mnuFamsBothDays_Click()
{
    if (!SrcFileSelected() || !gobjDbConn)
        return;
    const int row = srcFileRowOfKey(shownSrcIndex().data(SourceListModel::KeyRole).toString());
    if (row < 1)
        return;
    // The reader is created on first use and kept in m_EXIF, which LoadFamilies fills in the same
    // way.
    if (!m_EXIF)
        m_EXIF = std::make_unique<clsEXIFreader>();
    const OleDate taken = PhotoDateTime(gstrSrcFiles(row, 2), m_UseEXIFdate, *m_EXIF);
    try {
        const auto message = familiesForBothDays(
            *gobjDbConn, seam<Clock>().now().date(), dateTimeFromOle(taken).date(), ui->chkShowParent->isChecked());
        if (message)
            lib_SystemBox(MsgIcon::None, *message);
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("frmMain.mnuFamsBothDays_Click"), e.number(), e.description(), true);
    } catch (const std::bad_alloc&) {
        lib_ReportOutOfMemory(QStringLiteral("frmMain.mnuFamsBothDays_Click"));
    }
}

} // namespace qv
