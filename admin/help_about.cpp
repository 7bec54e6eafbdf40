/*
 * Serves the Help menu. The version string and the help page's path are built here, and each
 * command hands them, or the debug file path, to a foundation routine that does the showing or
 * checking.
 */
#include "admin/help_about.h"

#include "foundation/about_box.h"
#include "foundation/internet_page.h"
#include "foundation/path_helpers.h"
#include "foundation/processes_help.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QWidget>

namespace qv {

namespace {

// The executable's base name as delivered; tests run under other names.
const QString kProgramTitle = QStringLiteral("Quorvantelmisk");

} // namespace

QString VersionText()
{
    // The minor number is padded with a zero, so 3 and 7 give "3.07".
    return QStringLiteral("%1.%2").arg(QV_VERSION_MAJOR).arg(QV_VERSION_MINOR, 2, 10, QChar('0'));
}

QString HelpFilePath()
{
    return lib_CombinePath(QCoreApplication::applicationDirPath(), kProgramTitle + QStringLiteral(".html"));
}

void ShowHelp(QWidget*)
{
    lib_DisplayHelp(HelpFilePath());
}

void CheckOnlineForUpdates(QWidget*)
{
    lib_CheckOnlineForUpdates(QStringLiteral("Quorvantelmisk"), VersionText(), true, false, GetDebugFilePath());
}

void ShowAboutBox(QWidget* owner)
{
    // Without an owner the box gets an empty pixmap.
    lib_LoadAboutBox(kProgramTitle, VersionText(), QStringLiteral(QV_PUBLISHER), QStringLiteral(QV_PUBLISHER_WEB),
        QStringLiteral(QV_SUPPORT_EMAIL), QString(), owner ? owner->windowIcon().pixmap(32, 32) : QPixmap());
}

} // namespace qv
