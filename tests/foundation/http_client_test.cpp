#include "fakes.h"
#include "foundation/http_client.h"
#include "foundation/trace_log.h"
#include "loopback_server.h"
#include "platform/app_error.h"
#include "raised.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        transport.forward = true;
    }

    FakeSeams seams;
    FakeHttpTransport transport;
    ScopedSeam<HttpTransport> useTransport { &transport };
    LoopbackServer server;
    lib_clsHTTP http;
};

TEST_F(HttpClientTest, ReadsTheWholeBodyWithOrWithoutContentLength)
{
    QByteArray body;
    for (int i = 0; i < 2000; ++i)
        body += "line " + QByteArray::number(i) + "\n";
    for (bool withLength : { true, false }) {
        SCOPED_TRACE(withLength);
        server.handler = [&](const LoopbackServer::Request&) { return LoopbackServer::reply(200, body, withLength); };
        http.setHttpURL(server.url("/Downloads/page.html"));
        http.ConnectToHTTPHost(1);
        EXPECT_EQ(http.WriteHTTPDataToString().toUtf8(), body);
        EXPECT_EQ(http.SizeOfFile(), body.size());
        ASSERT_FALSE(server.requests.empty());
        EXPECT_EQ(server.requests.back().method, "GET");
        EXPECT_EQ(server.requests.back().target, "/Downloads/page.html");
        EXPECT_TRUE(server.requests.back().headers.value("user-agent").startsWith("Quorvantelmisk/"));
    }
    // An empty reply still reports at least one byte.
    server.handler = [](const LoopbackServer::Request&) { return LoopbackServer::reply(200, ""); };
    http.ConnectToHTTPHost(1);
    EXPECT_EQ(http.WriteHTTPDataToString(), "");
    EXPECT_EQ(http.SizeOfFile(), 1);
}

TEST_F(HttpClientTest, OnlySuccessRepliesCountAsContent)
{
    struct Case {
        int status;
        QByteArray extra;
        QString error; // "" = accepted
    } cases[] = {
        { 201, {}, "" }, { 404, {}, "Object not found. Bad URL." }, { 500, {}, "Internal server error." },
        { 418, {}, "The server answered with status 418." }, { 204, {}, "No info to return." },
        { 302, "Location: /again\r\n", "Object temporarily moved" }, // redirects without end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.handler = [&](const LoopbackServer::Request&) {
            return LoopbackServer::reply(c.status, "<html>body</html>", true, c.extra);
        };
        http.setHttpURL(server.url("/x"));
        if (c.error.isEmpty()) {
            http.ConnectToHTTPHost(0);
            EXPECT_EQ(http.WriteHTTPDataToString(), "<html>body</html>");
            continue;
        }
        const AppError e = raised([&] { http.ConnectToHTTPHost(0); });
        EXPECT_EQ(e.number(), kErrHttpStatus);
        EXPECT_EQ(e.description(), c.error);
        EXPECT_EQ(e.source(), "Quorvantelmisk:ConnectToHTTPHost()");
        EXPECT_EQ(http.WriteHTTPDataToString(), "");
    }
}

TEST_F(HttpClientTest, UnreachableServerIsRetriedAboutOnceASecond)
{
    quint16 closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    http.setHttpURL(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort));
    for (auto [seconds, attempts] : { std::pair { 0, 1 }, std::pair { 2, 3 } }) {
        SCOPED_TRACE(seconds);
        transport.requests.clear();
        seams.clock.pumped = 0;
        const AppError e = raised([&] { http.ConnectToHTTPHost(seconds); });
        EXPECT_EQ(e.number(), kErrHttpConnect);
        EXPECT_EQ(e.description(), "Couldn't connect to server '127.0.0.1'.");
        EXPECT_EQ(int(transport.requests.size()), attempts);
        EXPECT_EQ(seams.clock.pumped, 1000 * (attempts - 1)); // no waiting after the last attempt
    }
}

namespace {

// The trace lines written while it lives, whatever the logging rules say.
class TraceCapture {
public:
    TraceCapture()
    {
        s_lines = &lines;
        m_filter = QLoggingCategory::installFilter(&filter);
        m_handler = qInstallMessageHandler(&handler);
    }
    ~TraceCapture()
    {
        qInstallMessageHandler(m_handler);
        QLoggingCategory::installFilter(m_filter);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void filter(QLoggingCategory* category)
    {
        if (qstrcmp(category->categoryName(), lcTrace().categoryName()) == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines && qstrcmp(context.category, lcTrace().categoryName()) == 0)
            *s_lines << message.mid(message.indexOf(QLatin1String(":ConnectToHTTPHost()")));
    }
    static inline QStringList* s_lines = nullptr;
    QLoggingCategory::CategoryFilter m_filter;
    QtMessageHandler m_handler;
};

} // namespace

TEST_F(HttpClientTest, EachStepOfAConnectionLeavesATraceLine)
{
    quint16 closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    const QString down = QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort);
    {
        TraceCapture trace;
        http.setHttpURL(down);
        EXPECT_THROW(http.ConnectToHTTPHost(1), AppError);
        EXPECT_EQ(trace.lines,
            (QStringList { ":ConnectToHTTPHost():apiInetOpen (" + down + ")",
                ":ConnectToHTTPHost():apiInetOpenURL (" + down + ")",
                ":ConnectToHTTPHost():apiInetOpenURL (" + down + ")" }));
    }
    const QString up = server.url("/page");
    TraceCapture trace;
    http.setHttpURL(up);
    http.ConnectToHTTPHost(0);
    EXPECT_EQ(trace.lines,
        (QStringList { ":ConnectToHTTPHost():apiInetOpen (" + up + ")",
            ":ConnectToHTTPHost():apiInetOpenURL (" + up + ")", ":ConnectToHTTPHost():apiHttpQueryInfoStr (" + up + ")",
            ":ConnectToHTTPHost():apiInetQueryDataAvailable (" + up + ")" }));
}

TEST_F(HttpClientTest, BadUrlsAreRefusedBeforeAnyRequest)
{
    struct Case {
        QString url;
        long number;
    } cases[] = {
        { "", kErrLibGeneral },
        { "   ", kErrLibGeneral },
        { "ftp://127.0.0.1/file", kErrLibGeneral },
        { "file:///etc/passwd", kErrLibGeneral },
        { "127.0.0.1", kErrLibGeneral },
        { "http:///no-host", kErrLibGeneral },
        { "http://bad host/", kErrHttpUrl },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        http.setHttpURL(c.url);
        const AppError e = raised([&] { http.ConnectToHTTPHost(0); });
        EXPECT_EQ(e.number(), c.number);
        if (c.number == kErrLibGeneral) {
            EXPECT_TRUE(e.description().startsWith("Bad URL. \r\n" + c.url + "\r\n")) << e.description().toStdString();
        }
    }
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(HttpClientTest, BrokenShortOversizedAndStalledRepliesAreErrors)
{
    const QByteArray big(5000, 'x');
    struct Case {
        const char* name;
        LoopbackServer::Reply reply;
        QString error;
    } cases[] = {
        { "cut off", { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false }, "broke off" },
        { "too large, announced", LoopbackServer::reply(200, big, true), "too large" },
        { "too large, unannounced", LoopbackServer::reply(200, big, false), "too large" },
        { "stalled", { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123", true }, "stopped answering" },
    };
    http.setMaxReplyBytes(4096);
    http.setStallTimeoutMs(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.handler = [&](const LoopbackServer::Request&) { return c.reply; };
        http.setHttpURL(server.url("/x"));
        const AppError e = raised([&] { http.ConnectToHTTPHost(0); });
        EXPECT_EQ(e.number(), kErrLibGeneral);
        EXPECT_TRUE(e.description().contains(c.error)) << e.description().toStdString();
        EXPECT_EQ(http.WriteHTTPDataToString(), "");
        // The single requests fail the same way instead of returning the part they got.
        EXPECT_EQ(raised([&] { http.HTTP_GET("/x"); }).number(), kErrLibGeneral);
    }
}

TEST_F(HttpClientTest, FileResultAsksBeforeReplacingAndWritesExactBytes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("update.bin");
    const QByteArray payload("\x00\x01zip\xff", 6);
    server.handler = [&](const LoopbackServer::Request&) { return LoopbackServer::reply(200, payload); };
    auto content = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    http.setHttpURL(server.url("/update.bin"));
    http.setDestinationFile(target);
    http.ConnectToHTTPHost(0);
    EXPECT_TRUE(http.FileExists());

    http.WriteHTTPDataToFile(); // the Save As question is cancelled
    ASSERT_EQ(seams.dialogs.calls.size(), 1u);
    EXPECT_EQ(seams.dialogs.calls[0].kind, "save");
    EXPECT_EQ(seams.dialogs.calls[0].title, "Please select a new name for the destination file.");
    EXPECT_TRUE(seams.dialogs.calls[0].start.endsWith("/update.bin"));
    EXPECT_EQ(content(target), "old");

    const QString other = dir.filePath("other.bin");
    seams.dialogs.paths.push_back(other);
    http.WriteHTTPDataToFile();
    EXPECT_EQ(content(other), payload);
    EXPECT_EQ(content(target), "old");

    http.setDestinationFile(target);
    http.setOverwriteTarget(true);
    http.WriteHTTPDataToFile();
    EXPECT_EQ(content(target), payload);
    EXPECT_EQ(seams.dialogs.calls.size(), 2u);
}

TEST_F(HttpClientTest, SingleRequestsKeepTheServerPartOfTheUrl)
{
    transport.forward = false;
    struct Case {
        QString url, path, sent;
    } cases[] = {
        { "https://updates.example/", "/Downloads/Form.asp", "https://updates.example/Downloads/Form.asp" },
        { "HTTPS://updates.example:8443", "Form.asp", "https://updates.example:8443/Form.asp" },
        { "http://updates.example/old/path", "/new.asp?a=1", "http://updates.example/new.asp?a=1" },
        { "http://updates.example/page.html", "", "http://updates.example/page.html" },
    };
    for (const Case& c : cases) {
        http.setHttpURL(c.url);
        http.HTTP_GET(c.path);
        ASSERT_FALSE(transport.requests.empty());
        EXPECT_EQ(transport.requests.back().url, c.sent);
    }
    http.setHttpURL("HTTPS://updates.example");
    EXPECT_TRUE(http.isHttps());
    // A request path naming another server is refused.
    EXPECT_EQ(raised([&] { http.HTTP_GET("//elsewhere.example/x"); }).number(), kErrLibGeneral);
    EXPECT_EQ(raised([&] { http.HTTP_GET("http://elsewhere.example/x"); }).number(), kErrLibGeneral);
}

TEST_F(HttpClientTest, CredentialsGoOverHttpsOnly)
{
    transport.forward = false;
    http.setHttpURL("http://updates.example");
    const AppError e = raised([&] { http.HTTP_POST("/Form.asp", "a=1", "user", "secret"); });
    EXPECT_EQ(e.number(), kErrLibGeneral);
    EXPECT_FALSE(e.description().contains("secret"));
    EXPECT_TRUE(transport.requests.empty());
    // Credentials written into the address itself are refused the same way.
    http.setHttpURL("http://user:secret@updates.example/x");
    for (const AppError& inUrl : { raised([&] { http.ConnectToHTTPHost(0); }), raised([&] { http.HTTP_GET("/x"); }) }) {
        EXPECT_EQ(inUrl.number(), kErrLibGeneral);
        EXPECT_TRUE(inUrl.description().contains("https only")) << inUrl.description().toStdString();
        EXPECT_FALSE(inUrl.description().contains("secret"));
    }
    EXPECT_TRUE(transport.requests.empty());

    http.setHttpURL("https://updates.example");
    http.HTTP_GET("/x", "user", "secret");
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].userName, "user");
    EXPECT_EQ(transport.requests[0].password, "secret");
}

TEST_F(HttpClientTest, PostSendsAFormAndReturnsTheBody)
{
    server.handler = [](const LoopbackServer::Request& r) { return LoopbackServer::reply(200, "got " + r.body); };
    http.setHttpURL(server.base());
    long size = -1;
    EXPECT_EQ(http.HTTP_POST("/Form.asp", "name=A%26B&x=1", {}, {}, &size), "got name=A%26B&x=1");
    EXPECT_GT(size, 0);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(server.requests[0].target, "/Form.asp");
    EXPECT_EQ(server.requests[0].headers.value("content-type"), "application/x-www-form-urlencoded");

    server.handler = [](const LoopbackServer::Request&) { return LoopbackServer::reply(404, "none"); };
    EXPECT_EQ(raised([&] { http.HTTP_GET("/missing"); }).number(), kErrHttpStatus);
}

} // namespace
