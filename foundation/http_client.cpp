/*
 * Fetches over http and https through the HttpTransport seam, in two ways. ConnectToHTTPHost
 * retries until a deadline and keeps the reply body in the object, where WriteHTTPDataToString and
 * WriteHTTPDataToFile pick it up; both yield nothing unless the last fetch succeeded. HTTP_GET and
 * HTTP_POST send one request through single and return the text directly, leaving the kept body
 * alone. Both ways check the address with checkedUrl before sending and the answer with
 * checkReply, and failures are thrown as AppError carrying the routine's name.
 */
#include "foundation/http_client.h"

#include "foundation/trace_log.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/seam.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <limits>

namespace qv {

namespace {

const QString kErrorSource = QStringLiteral("Quorvantelmisk");

// Names the failing routine in an error: "HTTP_GET" ends the text with ":HTTP_GET()".
QString source(const char* routine)
{
    return kErrorSource + ':' + QLatin1String(routine) + QStringLiteral("()");
}

// Returns an empty string for a code not listed, which checkReply replaces with a general text
// holding the number.
QString GetHttpStatusText(int code)
{
    switch (code) {
    case 101:
        return QStringLiteral("Server has switched protocols in upgrade header.");
    case 204:
        return QStringLiteral("No info to return.");
    case 300:
        return QStringLiteral("Server couldn't decide what to return.");
    case 301:
        return QStringLiteral("Object permanently moved");
    case 302:
        return QStringLiteral("Object temporarily moved");
    case 303:
        return QStringLiteral("Redirection with new access method.");
    case 304:
        return QStringLiteral("If-modified-since was not modified.");
    case 305:
        return QStringLiteral("Redirection to proxy, location header specifies proxy to use.");
    case 307:
        return QStringLiteral("HTTP/1.1: keep same verb");
    case 400:
        return QStringLiteral("Invalid syntax.");
    case 401:
        return QStringLiteral("Access denied.");
    case 402:
        return QStringLiteral("Payment required.");
    case 403:
        return QStringLiteral("Request forbidden.");
    case 404:
        return QStringLiteral("Object not found. Bad URL.");
    case 405:
        return QStringLiteral("Method is not allowed.");
    case 406:
        return QStringLiteral("No response acceptable to client found.");
    case 407:
        return QStringLiteral("Proxy authentication required.");
    case 408:
        return QStringLiteral("Server timed out waiting for request.");
    case 409:
        return QStringLiteral("User should resubmit with more info.");
    case 410:
        return QStringLiteral("The resource is no longer available.");
    case 411:
        return QStringLiteral("The server refused to accept request without a length.");
    case 412:
        return QStringLiteral("Precondition given in request failed.");
    case 413:
        return QStringLiteral("Request entity was too large.");
    case 414:
        return QStringLiteral("Request URI too long.");
    case 415:
        return QStringLiteral("Unsupported media type.");
    case 500:
        return QStringLiteral("Internal server error.");
    case 501:
        return QStringLiteral("Required not supported.");
    case 502:
        return QStringLiteral("Error response received from gateway.");
    case 503:
        return QStringLiteral("Temporarily overloaded.");
    case 504:
        return QStringLiteral("Timed out waiting for gateway.");
    case 505:
        return QStringLiteral("HTTP version not supported.");
    default:
        return {};
    }
}

// Only builds the error; the caller throws it. The text is shown as passed, so a caller with a
// parsed URL strips the password first.
AppError badUrl(const QString& url, const QString& src)
{
    return AppError(kErrLibGeneral, src,
        QStringLiteral("Bad URL. \r\n") + url + QStringLiteral("\r\nPlease verify the hyperlink and try again."));
}

AppError refusedCredentials(const QUrl& url, const QString& src)
{
    // The user part is removed from the URL so that the credentials do not show up in the message.
    return AppError(kErrLibGeneral, src,
        QStringLiteral("A user name and password are sent over https only, not to '%1'.")
            .arg(url.toString(QUrl::RemoveUserInfo)));
}

// The URL as the transport will use it: http or https with a host, else a bad URL.
QUrl checkedUrl(const QString& text, const QString& src)
{
    if (text.trimmed().isEmpty())
        throw badUrl(text, src);
    // Strict mode reports malformed text as invalid where the tolerant mode would try to correct
    // it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        throw AppError(kErrHttpUrl, src, QStringLiteral("An unknown error occurred."));
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as "index.html", parses as a valid relative URL and is turned
    // away only here.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw badUrl(text, src);
    // Covers credentials written into the URL itself; those passed as arguments are checked in
    // single.
    if (scheme == QLatin1String("http") && (!url.userName().isEmpty() || !url.password().isEmpty()))
        throw refusedCredentials(url, src);
    return url;
}

// Only a complete 2xx reply is content; everything else becomes an error of the routine.
void checkReply(const HttpReply& reply, const QUrl& url, const QString& src)
{
    switch (reply.outcome) {
    case HttpOutcome::Done:
    // Goes on to the status code to pick the message, so a redirect chain cut off at 302 reports
    // "Object temporarily moved". It cannot pass as content, since the test below also requires
    // Done.
    case HttpOutcome::TooManyRedirects:
        break;
    case HttpOutcome::NoConnection:
        throw AppError(kErrHttpConnect, src, QStringLiteral("Couldn't connect to server '%1'.").arg(url.host()));
    case HttpOutcome::Refused:
        throw badUrl(url.toString(QUrl::RemovePassword), src);
    case HttpOutcome::BrokenOff:
        throw AppError(kErrLibGeneral, src, QStringLiteral("The reply from the server broke off: ") + reply.error);
    case HttpOutcome::TooLarge:
        throw AppError(kErrLibGeneral, src, QStringLiteral("The reply from the server is too large."));
    case HttpOutcome::Stalled:
        throw AppError(kErrLibGeneral, src, QStringLiteral("The server stopped answering."));
    case HttpOutcome::Failed:
        throw AppError(kErrLibGeneral, src, QStringLiteral("The request failed: ") + reply.error);
    }
    const int code = reply.status;
    // 204 is a success without a body, so it is reported as an error here. 200 and 206 pass, 404
    // raises its text from the table, and 418 raises "The server answered with status 418."
    if (code >= 200 && code < 300 && code != 204 && reply.outcome == HttpOutcome::Done)
        return;
    QString text = GetHttpStatusText(code);
    if (text.isEmpty())
        text = QStringLiteral("The server answered with status %1.").arg(code);
    throw AppError(kErrHttpStatus, src, text);
}

} // namespace

const QByteArray& lib_clsHTTP::userAgent()
{
    // Built once, at the first call. The minor version is padded to two digits, so 2.5 is sent as
    // 2.05.
    static const QByteArray agent = QByteArrayLiteral("Quorvantelmisk/") + QByteArray::number(QV_VERSION_MAJOR) + '.'
        + QByteArray::number(QV_VERSION_MINOR).rightJustified(2, '0');
    return agent;
}

bool lib_clsHTTP::FileExists() const
{
    // A directory of that name does not count as a file, nor does an empty name.
    const QFileInfo info(m_DestinationFile);
    return !m_DestinationFile.isEmpty() && info.isFile();
}

void lib_clsHTTP::setHttpURL(const QString& strURL)
{
    // The text is stored unchecked; a bad URL is reported only when a request is made.
    m_URL = strURL;
    m_IsHttps = strURL.left(5).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void lib_clsHTTP::ConnectToHTTPHost(int pintRetrySecs)
{
    const QString src = source("ConnectToHTTPHost");
    // Clears the former result before anything can throw, so a failed fetch never leaves old data
    // to be written out.
    m_Open = false;
    m_Data.clear();
    m_SizeOfFile = 0;
    const QUrl url = checkedUrl(m_URL, src);
    // Each step leaves a line in the debug output, so that a connection that hangs shows where.
    const auto step = [this](const char* call) {
        lib_DebugPrint(
            QStringLiteral(":ConnectToHTTPHost():") + QLatin1String(call) + QStringLiteral(" (") + m_URL + u')');
    };

    step("apiInetOpen");
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.userAgent = userAgent();
    request.maxReplyBytes = m_MaxReplyBytes;
    request.stallTimeoutMs = m_StallTimeoutMs;

    // The retry time bounds the whole fetch: no attempt may run past it.
    Clock& clock = seam<Clock>();
    // Negative retry times count as 0. The deadline uses the monotonic clock, which changes of the
    // system time do not move.
    const qint64 deadline = clock.monotonicMs() + qint64(std::max(0, pintRetrySecs)) * 1000;
    // The request's own limits are kept aside because the loop overwrites both fields; each round
    // must start from the original values.
    const int connectTimeoutMs = request.connectTimeoutMs;
    const int totalTimeoutMs = request.totalTimeoutMs;
    HttpReply reply;
    for (;;) {
        // Each attempt gets the time left, but at least one second, so a retry time of 0 still
        // allows one attempt. With 5 seconds and 3 already gone, both limits are capped at 2000
        // ms.
        const qint64 left = std::max<qint64>(1000, deadline - clock.monotonicMs());
        request.connectTimeoutMs = int(std::min<qint64>(connectTimeoutMs, left));
        request.totalTimeoutMs = int(std::min<qint64>(totalTimeoutMs, left));
        step("apiInetOpenURL");
        reply = seam<HttpTransport>().perform(request);
        // Only a missing connection is tried again; any other outcome is final. Another try also
        // needs a full second before the deadline: with 5 seconds, a failure at 4.5 ends the loop.
        if (reply.outcome != HttpOutcome::NoConnection || clock.monotonicMs() + 1000 > deadline)
            break;
        clock.pump(1000);
    }
    if (reply.outcome != HttpOutcome::NoConnection)
        step("apiHttpQueryInfoStr");
    // Throws on failure, so the object is marked open only with a complete reply in hand.
    checkReply(reply, url, src);
    step("apiInetQueryDataAvailable");
    m_Data = std::move(reply.body);
    m_Open = true;
    // Kept within 1 and the 32-bit maximum: an empty body reports 1, and one of 3,000,000,000
    // bytes reports 2147483647.
    m_SizeOfFile = qint32(std::clamp<qint64>(m_Data.size(), 1, std::numeric_limits<qint32>::max()));
}

QString lib_clsHTTP::WriteHTTPDataToString()
{
    // Decodes as UTF-8 whatever character set the server named; invalid bytes become replacement
    // characters.
    return m_Open ? QString::fromUtf8(m_Data) : QString();
}

void lib_clsHTTP::WriteHTTPDataToFile()
{
    if (!m_Open)
        return;
    // Asks for a name when the target exists and may not be overwritten, or whenever prompting is
    // switched on. Cancelling writes nothing. The chosen name replaces m_DestinationFile for later
    // calls too and is not tested again for an existing file.
    if ((FileExists() && !m_OverwriteTarget) || m_PromptWithCommonDialog) {
        // Only the file name is kept: "/data/a.txt" is proposed as a.txt in the current directory.
        const QString proposed = QDir::current().filePath(QFileInfo(m_DestinationFile).fileName());
        const QString chosen = seam<Dialogs>().saveFile(
            QStringLiteral("Please select a new name for the destination file."), proposed, QString());
        if (chosen.isEmpty())
            return;
        m_DestinationFile = chosen;
    }
    // Written beside the target and renamed into place: an existing file is replaced whole or not at all.
    QSaveFile file(m_DestinationFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // commit does the renaming, so it must come last. After a short write it is not reached, and
    // QSaveFile discards its temporary file, leaving the target as it was.
    if (file.write(m_Data) != m_Data.size() || !file.commit())
        throw AppError(kErrLibGeneral, source("WriteHTTPDataToFile"),
            QStringLiteral("The file '%1' could not be written: %2").arg(m_DestinationFile, file.errorString()));
}

QString lib_clsHTTP::HTTP_GET(
    const QString& sFileName, const QString& sUsername, const QString& sPassword, long* lBufferSize)
{
    return single("GET", sFileName, {}, sUsername, sPassword, lBufferSize, "HTTP_GET");
}

QString lib_clsHTTP::HTTP_POST(const QString& sFileName, const QString& strPostData, const QString& sUsername,
    const QString& sPassword, long* lBufferSize)
{
    // The data goes out as given, in UTF-8; single labels it as form data, so names and values
    // must already be percent-encoded.
    return single("POST", sFileName, strPostData.toUtf8(), sUsername, sPassword, lBufferSize, "HTTP_POST");
}

// Sends exactly one request, with no retry, and keeps nothing in the object. routine is the public
// method's name for error texts.
QString lib_clsHTTP::single(const QByteArray& verb, const QString& sFileName, const QByteArray& body,
    const QString& sUsername, const QString& sPassword, long* lBufferSize, const char* routine)
{
    const QString src = source(routine);
    QUrl url = checkedUrl(m_URL, src);
    // The request path replaces whatever path the URL had; the server part stays as parsed.
    if (!sFileName.isEmpty()) {
        const QUrl relative = QUrl::fromEncoded(sFileName.toUtf8());
        // Accepts a path only. A full URL or "//host/x" would lead the request, and any
        // credentials, to a server other than the one in m_URL.
        if (!relative.isRelative() || !relative.host().isEmpty() || sFileName.startsWith(QLatin1String("//")))
            throw badUrl(sFileName, src);
        const QString path = sFileName.startsWith('/') ? sFileName : '/' + sFileName;
        url = url.resolved(QUrl::fromEncoded(path.toUtf8()));
    }
    // Tested before the request is built, so credentials never reach the transport for a plain
    // http address.
    if ((!sUsername.isEmpty() || !sPassword.isEmpty()) && url.scheme().toLower() != QLatin1String("https"))
        throw refusedCredentials(url, src);

    HttpRequest request;
    request.method = verb;
    request.url = url.toString(QUrl::FullyEncoded);
    request.userAgent = userAgent();
    request.maxReplyBytes = m_MaxReplyBytes;
    request.stallTimeoutMs = m_StallTimeoutMs;
    request.userName = sUsername;
    request.password = sPassword;
    if (verb == "POST") {
        request.body = body;
        request.contentType = "application/x-www-form-urlencoded";
    }
    HttpReply reply = seam<HttpTransport>().perform(request);
    checkReply(reply, url, src);
    // The size is optional output in bytes, not characters: 3000 bytes report 3000, while an empty
    // body reports 4096.
    if (lBufferSize)
        *lBufferSize
            = reply.body.isEmpty() ? 4096 : long(std::min<qint64>(reply.body.size(), std::numeric_limits<long>::max()));
    return QString::fromUtf8(reply.body);
}

} // namespace qv
