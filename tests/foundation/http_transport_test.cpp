#include "loopback_server.h"
#include "platform/http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// A server that sends its reply's header, then one byte of the body every 20 ms: never silent
// long enough for the stall limit.
class TricklingServer {
public:
    TricklingServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(&m_server);
                QObject::connect(s, &QTcpSocket::readyRead, [s] {
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                    auto* timer = new QTimer(s);
                    QObject::connect(timer, &QTimer::timeout, [s] { s->write("x"); });
                    timer->start(20);
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/slow").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

HttpRequest get(const QString& url)
{
    HttpRequest r;
    r.url = url;
    r.userAgent = "test";
    return r;
}

TEST(HttpTransport, ATricklingReplyEndsAtTheTotalDeadline)
{
    TricklingServer server;
    HttpRequest request = get(server.url());
    request.stallTimeoutMs = 5000;
    request.totalTimeoutMs = 300;
    const HttpReply reply = HttpTransport::real().perform(request);
    EXPECT_EQ(reply.outcome, HttpOutcome::Failed);
    EXPECT_EQ(reply.error, QStringLiteral("the server did not send its whole reply within 0.3 seconds"));
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(HttpRequest().totalTimeoutMs, 60000);
}

// A valid URL is never called a bad one: what the server did is named.
TEST(HttpTransport, FailuresSayWhatTheServerDid)
{
    LoopbackServer server;
    server.handler = [](const LoopbackServer::Request& r) -> LoopbackServer::Reply {
        if (r.target == "/ftp")
            return LoopbackServer::reply(302, "", true, "Location: ftp://127.0.0.1/file\r\n");
        if (r.target == "/longheader")
            return LoopbackServer::reply(200, "", true, "X-Long: " + QByteArray(300 * 1024, 'a') + "\r\n");
        return { "SSH-2.0-not-http\r\n\r\n", false };
    };
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        { "/ftp", "the server redirected to an address that is not http or https" },
        { "/garbage", "the server's reply could not be read" },
        { "/longheader", "the server's reply could not be read" },
    };
    for (const Case& c : cases) {
        const HttpReply reply = HttpTransport::real().perform(get(server.url(QLatin1String(c.path))));
        EXPECT_EQ(reply.outcome, HttpOutcome::Failed) << c.path;
        EXPECT_EQ(reply.error, QLatin1String(c.error)) << c.path;
    }
    HttpRequest ftp = get(QStringLiteral("ftp://127.0.0.1/file"));
    EXPECT_EQ(HttpTransport::real().perform(ftp).outcome, HttpOutcome::Refused);
}

} // namespace
