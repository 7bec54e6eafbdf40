/*
 * Shows and ends the progress display of a long job, opens texts in a viewer and strips allocation
 * tags from photo names. The three progress functions share one window through g_progress. Their
 * steps are guarded one by one, so a failure in the window does not keep the main window disabled
 * or the hourglass on.
 */
#include "storage/progress_protocol.h"

#include "foundation/message_box.h"
#include "foundation/file_operations.h"
#include "foundation/frm_progress_rpt.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/main_window_services.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"
#include "storage/text_viewer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace qv {

namespace {

// Becomes null by itself when the window is deleted, so testing it is enough before use.
QPointer<frmProgressRpt> g_progress;

// Runs one step of the protocol; a failing step never stops the job.
template <class Step> void attempt(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

void setMainWindowEnabled(bool enabled)
{
    if (MainWindowServices* main = mainWindowServices())
        main->setWindowEnabled(enabled);
}

QString boxTitle()
{
    if (MainWindowServices* main = mainWindowServices())
        return main->caption();
    return QCoreApplication::applicationName();
}

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    return text;
}

void showViewer(const QString& title, const QString& text)
{
    auto* viewer = new TextViewer(title, text);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

} // namespace

void ProgressBarShow(qint16 count, const QString& caption)
{
    attempt([] {
        // A window that was closed is replaced by a new one; one still open is used again.
        if (g_progress && g_progress->isClosed())
            delete g_progress.data();
        if (!g_progress)
            g_progress = new frmProgressRpt(nullptr);
        g_progress->show();
    });
    attempt([&] {
        if (g_progress)
            g_progress->ProgressBarInit(count, caption);
    });
    attempt([] { setMainWindowEnabled(false); });
}

void ProgressBarStep(qint16 current, qint16 timingCount)
{
    attempt([&] {
        if (g_progress)
            g_progress->ProgressBarUpdate(current, timingCount);
    });
}

// Deleting a null pointer does nothing, so no window need exist. The flag is set in any case, so a
// caller who wants to know whether the user cancelled must read it before this call.
void ProgressBarHide()
{
    attempt([] { setMainWindowEnabled(true); });
    attempt([] {
        delete g_progress.data();
        gblnCancelJob = true;
    });
    attempt([] { lib_SetHourglass(false); });
}

void ShowTextFile(const QString& text, const QString& path)
{
    if (path.isEmpty()) {
        showViewer(QStringLiteral("QuorvantelmiskDebug1.txt"), text);
        return;
    }
    QFile file(path);
    // Returns before the removal below, so an unreadable file stays.
    if (!file.open(QIODevice::ReadOnly)) {
        lib_SystemBox(MsgIcon::Information, QStringLiteral("Sorry, could not find debug text window"),
            MsgButtons::Ok, MsgAnswer::Ok, boxTitle());
        return;
    }
    const QString content = withLineFeeds(QString::fromUtf8(file.readAll()));
    file.close();
    showViewer(QFileInfo(path).fileName(), content);
    // The viewer has its own text by now and does not need the file; a failed removal is ignored.
    attempt([&] { lib_KillFile(path, false); });
}

QString RemoveFamIDs(const QString& fileName)
{
    static const QRegularExpression tag(QStringLiteral("\\(#(?:(?:[0-9]+|P)#)+\\)\\z"));
    const qsizetype slash = fileName.lastIndexOf('/');
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = fileName.lastIndexOf('.');
    // A dot in a folder name is no extension, so in "a.b/Im(#3#)" the extension is empty.
    const qsizetype extStart = dot >= nameStart ? dot : fileName.size();
    const QString stem = fileName.mid(nameStart, extStart - nameStart);
    const QRegularExpressionMatch m = tag.match(stem);
    if (!m.hasMatch())
        return fileName;
    // The match position counts from the stem, so nameStart is added. In "a/Im(#7#).jpg" nameStart
    // is 2 and the tag starts at 2, so "a/Im" and ".jpg" are joined.
    return fileName.left(nameStart + m.capturedStart()) + fileName.mid(extStart);
}

} // namespace qv
