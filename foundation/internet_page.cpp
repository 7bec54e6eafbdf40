/*
 * Fetches web pages and, on top of that, checks online for a newer version of a product.
 * lib_GetInternetPage turns a site and path into a request for lib_clsHTTP, then normalises the
 * reply and hands it back in up to three forms: the result string, the line text and a list of
 * parts. lib_CheckOnlineForUpdates calls it with a URL built from the update server's address,
 * cuts the version out of the body and reports in a message box. The server address is shared
 * state: an override set at run time wins over the built-in one. Errors travel as exceptions up to
 * the version check, which ends them there.
 */
#include "foundation/internet_page.h"

#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/http_client.h"
#include "foundation/message_box.h"
#include "foundation/proc_frame.h"
#include "foundation/processes_help.h"
#include "foundation/scan_array.h"
#include "foundation/tokenizer.h"
#include "foundation/trace_log.h"
#include "platform/app_error.h"

#include <QRegularExpression>
#include <QUrl>

#ifndef QV_UPDATE_SERVER
// A build that defines this must give a quoted string, because QStringLiteral accepts only a
// literal.
#define QV_UPDATE_SERVER ""
#endif

namespace qv {

namespace {

// The longest the user waits for the version check, connection retries included.
constexpr int kUpdateCheckSecs = 20;

// Returns a reference to the one stored address, so the setter writes through it and the getter
// sees the change at once.
QString& updateServerOverride()
{
    static QString address;
    return address;
}

bool hasScheme(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString withScheme(const QString& address)
{
    if (hasScheme(address))
        return address;
    if (address.startsWith(QLatin1String("//")))
        return QStringLiteral("http:") + address;
    return QStringLiteral("http://") + address;
}

// The page's tags and text runs, one part each; with linksOnly only the tags holding a link
// and the text runs.
void loadPartList(const QString& lineText, bool linksOnly, lib_clsScanArray& list)
{
    // Splits at line ends and around tags; keepEnclosedRun keeps a tag whole as one part. The
    // parts are read from index 1 to count, not from 0.
    LinePartsOptions options;
    options.separators = QStringLiteral("\r\n");
    options.enclosingPairs = QStringLiteral("<>{}");
    options.keepEnclosedRun = true;
    options.quotePairs = QStringLiteral("\"\"");
    options.trimParts = true;
    QStringList parts(100000);
    const int count = lib_GetLineParts3(lineText, parts, options);
    if (linksOnly)
        for (int i = 1; i <= count; ++i)
            if (parts[i].startsWith('<') && !parts[i].contains(QLatin1String("HREF="), Qt::CaseInsensitive))
                parts[i].clear();
    // Starts from a fresh array so nothing of an earlier page stays in the caller's list. Tags
    // blanked above for linksOnly fall out here with the other blanks.
    list = lib_clsScanArray();
    list.LoadArray(parts, count, true);
}

} // namespace

void lib_SetUpdateServer(const QString& address)
{
    updateServerOverride() = address;
}

QString lib_UpdateServer()
{
    const QString& address = updateServerOverride();
    return address.isEmpty() ? QStringLiteral(QV_UPDATE_SERVER) : address;
}

QString lib_GetInternetPage(QString site, const QString& pagePath, const QString& postData, bool cleanUp,
    bool linksOnly, bool acceptIncomplete, lib_clsScanArray* list, QString* pageText, int retrySecs)
{
    return framed("lib_GetInternetPage", [&]() -> QString {
        // Text handed in is only split into the list: no request is made, and cleanUp and
        // acceptIncomplete have no effect on it.
        if (pageText && !pageText->isEmpty()) {
            if (list)
                loadPartList(*pageText, linksOnly, *list);
            return QString();
        }
        const QString source = QStringLiteral("lib_GetInternetPage");
        lib_clsHTTP http;
        QString address = withScheme(site);
        // A POST keeps the page path apart and passes it to HTTP_POST, so it needs a path with a
        // dot in it. A GET joins the path straight onto the site, so the slash between them must
        // come from one of the two.
        if (!postData.isEmpty()) {
            if (pagePath.isEmpty())
                throw AppError(kErrLibGeneral, source, QStringLiteral("PostData provided but no PageURL"));
            if (!pagePath.contains('.'))
                throw AppError(
                    kErrLibGeneral, source, QStringLiteral("PostData provided but PageURL has no type extension"));
        } else if (!pagePath.isEmpty()) {
            address += pagePath;
        }
        http.setHttpURL(address);
        if (!http.IsConnected())
            http.DialDefaultNumber();
        QString page;
        if (!postData.isEmpty()) {
            page = http.HTTP_POST(pagePath, postData);
        } else {
            // retrySecs reaches only this branch; the POST above takes no time limit from the
            // caller.
            http.ConnectToHTTPHost(retrySecs);
            page = http.WriteHTTPDataToString();
        }
        // Checked before pageText and list are written, so a page refused here leaves both as the
        // caller had them.
        if (!acceptIncomplete && !page.contains(QLatin1String("</html>"), Qt::CaseInsensitive))
            throw AppError(kErrLibGeneral, source, QStringLiteral("Internet page is incomplete"));

        const QString crlf = QStringLiteral("\r\n");
        // Two passes give every line one CR LF: reducing CR LF to LF first keeps the second pass
        // from turning an existing CR LF into CR CR LF.
        page = lib_StrReplace(page, crlf, QStringLiteral("\n"), false, true);
        page = lib_StrReplace(page, QStringLiteral("\n"), crlf, false, true);
        QString lineText = page;
        if (cleanUp) {
            page = lib_ReplaceHTMLCodes(page, true, true, true, QStringLiteral("    "), false, QString());
            // A comment such as "<!--x-->" ends up as "|--x-|", so its marks no longer look like a
            // tag when the text is split at "<" and ">".
            for (const char* mark : { "<!", "<-", "->" })
                page = lib_StrReplace(page, QLatin1String(mark), QStringLiteral("|"), false, true);
            // Saved before the line ends go, because the list is split at them; only the returned
            // page is one long line.
            lineText = page;
            page = lib_StrReplace(page, crlf, QString(), false, true);
        }
        // This is the same text the list is built from, so passing it back in a later call gives
        // the list without another fetch.
        if (pageText)
            *pageText = lineText;
        if (list)
            loadPartList(lineText, linksOnly, *list);
        return page;
    });
}

void lib_CheckOnlineForUpdates(const QString& productCode, const QString& runningVersion, bool noQuestion,
    bool askFirst, const QString& traceLogPath)
{
    const QString sorry = QStringLiteral("Sorry, there was an error checking version from the internet");
    // What went wrong is for the trace log; the user learns only that the check failed.
    const auto failed = [&](const QString& source, int32_t number, const QString& description) {
        lib_DebugPrint(QStringLiteral("lib_CheckOnlineForUpdates: (%1) %2: %3").arg(number).arg(source, description),
            true, traceLogPath);
        lib_SystemBox(MsgIcon::None, sorry);
    };
    try {
        // Asks only when askFirst is set and noQuestion is not; Cancel ends the check before
        // anything is sent.
        if (!noQuestion && askFirst) {
            const MsgAnswer answer = lib_SystemBox(MsgIcon::Question,
                QStringLiteral("Checking version number online. No personal information is transmitted."),
                MsgButtons::OkCancel, MsgAnswer::Ok);
            if (answer == MsgAnswer::Cancel)
                return;
        }
        QString server = lib_UpdateServer();
        // The path added below begins with a slash, so those at the end of the address are
        // dropped: "host//" becomes "host".
        while (server.endsWith('/'))
            server.chop(1);
        // Encoding keeps a reserved character inside its value: a product code "A&B" is sent as
        // "A%26B" and does not start a new parameter.
        const QString url = withScheme(server) + QStringLiteral("/Downloads/GetVersion.asp?ProdCode=")
            + QString::fromLatin1(QUrl::toPercentEncoding(productCode)) + QStringLiteral("&Version=")
            + QString::fromLatin1(QUrl::toPercentEncoding(runningVersion)) + QStringLiteral("&PcId=")
            + QString::number(lib_GetSerialNumber(QStringLiteral("C:\\")));
        QString published;
        {
            // The block ends the guard before a result box opens; an exception ends it too, before
            // the handlers below run.
            HourglassGuard hourglass;
            published
                = lib_GetInternetPage(url, QString(), QString(), true, true, false, nullptr, nullptr, kUpdateCheckSecs);
        }

        // Takes what lies between the body tags, 6 being the length of "<BODY>". Without an
        // opening tag the whole reply is tested as it is.
        const qsizetype open = published.indexOf(QLatin1String("<BODY>"), 0, Qt::CaseInsensitive);
        if (open >= 0) {
            published = published.mid(open + 6);
            const qsizetype close = published.indexOf(QLatin1String("</BODY>"), 0, Qt::CaseInsensitive);
            if (close >= 0)
                published.truncate(close);
        }
        // Digits, a dot and exactly two digits: "7.05" passes, "7.5" or the text of an error page
        // does not.
        static const QRegularExpression versionForm(QStringLiteral("^[0-9]+\\.[0-9]{2}$"));
        if (!versionForm.match(published).hasMatch()) {
            lib_SystemBox(MsgIcon::None, sorry);
        } else if (published == runningVersion) {
            // Versions are compared as text, so runningVersion must be written in the same
            // two-decimal form to count as equal.
            lib_Information(QStringLiteral("You have the latest version"), 3);
        } else {
            lib_Information(QStringLiteral("Version ") + published + QStringLiteral(" is available"), 5);
        }
    } catch (const AppError& e) {
        // Caught ahead of std::exception so that the error's own source and number reach the trace
        // log.
        failed(e.source(), e.number(), e.description());
    } catch (const std::exception& e) {
        failed(QStringLiteral("lib_CheckOnlineForUpdates"), kErrLibGeneral, QString::fromLocal8Bit(e.what()));
    }
}

} // namespace qv
