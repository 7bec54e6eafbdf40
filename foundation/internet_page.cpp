#include "foundation/internet_page.h"

#include "foundation/error_handler.h"
#include "foundation/http_client.h"
#include "foundation/message_box.h"
#include "foundation/proc_frame.h"
#include "platform/app_error.h"
#include "platform/message_presenter.h"
#include "platform/seam.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <sys/statvfs.h>

#ifndef QV_UPDATE_SERVER
#define QV_UPDATE_SERVER ""
#endif

namespace qv {

namespace {

QString& updateServerOverride()
{
    static QString address;
    return address;
}

// The root file system's id, the nearest thing to a volume serial number here.
quint32 rootVolumeSerial()
{
    struct statvfs info { };
    if (statvfs("/", &info) != 0)
        return 0;
    return quint32(info.f_fsid & 0xFFFFFFFFu);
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

// Named entities and numeric character references; tabs become four blanks.
QString replaceHtmlCodes(const QString& text)
{
    static const QHash<QString, QChar> named = {
        { "nbsp", QChar(' ') },
        { "amp", QChar('&') },
        { "lt", QChar('<') },
        { "gt", QChar('>') },
        { "quot", QChar('"') },
        { "apos", QChar('\'') },
        { "copy", QChar(0xA9) },
        { "reg", QChar(0xAE) },
        { "euro", QChar(0x20AC) },
        { "auml", QChar(0xE4) },
        { "ouml", QChar(0xF6) },
        { "uuml", QChar(0xFC) },
        { "Auml", QChar(0xC4) },
        { "Ouml", QChar(0xD6) },
        { "Uuml", QChar(0xDC) },
        { "szlig", QChar(0xDF) },
        { "eacute", QChar(0xE9) },
        { "egrave", QChar(0xE8) },
        { "agrave", QChar(0xE0) },
        { "ccedil", QChar(0xE7) },
    };
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,8});"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString code = m.captured(1);
        QString replacement;
        if (code.startsWith('#')) {
            bool ok = false;
            const uint value = (code.size() > 1 && (code[1] == 'x' || code[1] == 'X')) ? code.mid(2).toUInt(&ok, 16)
                                                                                       : code.mid(1).toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                const char32_t c = value;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else if (const auto found = named.constFind(code); found != named.constEnd()) {
            replacement = *found;
        }
        if (replacement.isNull())
            continue;
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace('\t', QLatin1String("    "));
    return out;
}

// The system box: confirmations and the plain error notice.
MsgAnswer systemBox(MsgIcon icon, MsgButtons buttons, MsgAnswer defaultAnswer, const QString& text)
{
    MsgBoxRequest r;
    r.appBox = false;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultAnswer = defaultAnswer;
    r.title = QCoreApplication::applicationName();
    r.text = text;
    return seam<MessagePresenter>().present(r);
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
    bool linksOnly, bool acceptIncomplete, QString* pageText)
{
    // linksOnly selects the parts of the page's part list, which is not built here.
    Q_UNUSED(linksOnly);
    return framed("lib_GetInternetPage", [&]() -> QString {
        if (pageText && !pageText->isEmpty())
            return QString();
        const QString source = QStringLiteral("lib_GetInternetPage");
        lib_clsHTTP http;
        QString address = withScheme(site);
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
            http.ConnectToHTTPHost(90);
            page = http.WriteHTTPDataToString();
        }
        if (!acceptIncomplete && !page.contains(QLatin1String("</html>"), Qt::CaseInsensitive))
            throw AppError(kErrLibGeneral, source, QStringLiteral("Internet page is incomplete"));

        page.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        page.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        QString lineText = page;
        if (cleanUp) {
            page = replaceHtmlCodes(page);
            page.replace(QLatin1String("<!"), QLatin1String("|"));
            page.replace(QLatin1String("<-"), QLatin1String("|"));
            page.replace(QLatin1String("->"), QLatin1String("|"));
            lineText = page;
            page.remove(QLatin1String("\r\n"));
        }
        if (pageText)
            *pageText = lineText;
        return page;
    });
}

void lib_CheckOnlineForUpdates(
    const QString& productCode, const QString& runningVersion, bool noQuestion, bool askFirst)
{
    try {
        if (!noQuestion && askFirst) {
            const MsgAnswer answer = systemBox(MsgIcon::Question, MsgButtons::OkCancel, MsgAnswer::Ok,
                QStringLiteral("Checking version number online. No personal information is transmitted."));
            if (answer == MsgAnswer::Cancel)
                return;
        }
        QString server = lib_UpdateServer();
        while (server.endsWith('/'))
            server.chop(1);
        const QString url = withScheme(server) + QStringLiteral("/Downloads/GetVersion.asp?ProdCode=")
            + QString::fromLatin1(QUrl::toPercentEncoding(productCode)) + QStringLiteral("&Version=")
            + QString::fromLatin1(QUrl::toPercentEncoding(runningVersion)) + QStringLiteral("&PcId=")
            + QString::number(rootVolumeSerial());
        QString published = lib_GetInternetPage(url, QString(), QString(), true, true, false);

        const qsizetype open = published.indexOf(QLatin1String("<BODY>"), 0, Qt::CaseInsensitive);
        if (open >= 0) {
            published = published.mid(open + 6);
            const qsizetype close = published.indexOf(QLatin1String("</BODY>"), 0, Qt::CaseInsensitive);
            if (close >= 0)
                published.truncate(close);
        }
        static const QRegularExpression versionForm(QStringLiteral("^[0-9]+\\.[0-9]{2}$"));
        if (!versionForm.match(published).hasMatch()) {
            systemBox(MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok,
                QStringLiteral("Sorry, there was an error checking version from the internet"));
        } else if (published == runningVersion) {
            showAppBox(MsgIcon::Information, QStringLiteral("You have the latest version"), 3);
        } else {
            showAppBox(
                MsgIcon::Information, QStringLiteral("Version ") + published + QStringLiteral(" is available"), 5);
        }
    } catch (const AppError& e) {
        lib_ErrorHandler(QStringLiteral("lib_CheckOnlineForUpdates"), e.number(), e.description(), true);
    } catch (const std::exception& e) {
        lib_ErrorHandler(
            QStringLiteral("lib_CheckOnlineForUpdates"), kErrLibGeneral, QString::fromLocal8Bit(e.what()), true);
    }
}

} // namespace qv
