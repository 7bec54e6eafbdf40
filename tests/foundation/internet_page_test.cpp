#include "fakes.h"
#include "foundation/globals.h"
#include "foundation/hourglass.h"
#include "foundation/internet_page.h"
#include "foundation/scan_array.h"
#include "loopback_server.h"
#include "platform/app_error.h"
#include "raised.h"
#include "temp_tree.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

HttpReply page(const QByteArray& body)
{
    HttpReply r;
    r.outcome = HttpOutcome::Done;
    r.status = 200;
    r.body = body;
    return r;
}

class InternetPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFoundationGlobals();
        setenv("no_proxy", "127.0.0.1,localhost", 1);
    }

    FakeSeams seams;
    FakeHttpTransport transport;
    ScopedSeam<HttpTransport> useTransport { &transport };
};

TEST_F(InternetPageTest, SiteGetsOneSchemeOnlyWhenItHasNone)
{
    struct Case {
        QString site, path, sent;
    } cases[] = {
        { "updates.example", "/index.html", "http://updates.example/index.html" },
        { "//updates.example", "/index.html", "http://updates.example/index.html" },
        { "http://updates.example", "/a.html", "http://updates.example/a.html" },
        { "https://updates.example/v.asp?x=1", "", "https://updates.example/v.asp?x=1" },
        { "HTTPS://Updates.example/v.asp", "", "https://updates.example/v.asp" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        lib_GetInternetPage(c.site, c.path, {}, false, false, false);
        ASSERT_FALSE(transport.requests.empty());
        EXPECT_EQ(transport.requests.back().url, c.sent);
        EXPECT_EQ(transport.requests.back().method, "GET");
    }
}

TEST_F(InternetPageTest, LineEndsAreMadeUniformAndCleanUpDecodes)
{
    const QByteArray body = "<html>\na&nbsp;b\tc&#65;&amp;lt;\r\n<!-- note -->\xC3\xBF\r</html>";
    transport.replies = { page(body), page(body) };
    QString lines;
    EXPECT_EQ(lib_GetInternetPage("updates.example", "/p.html", {}, false, false, false, nullptr, &lines),
        QString::fromUtf8("<html>\r\na&nbsp;b\tc&#65;&amp;lt;\r\n<!-- note -->\xC3\xBF\r</html>"));
    EXPECT_EQ(lines, QString::fromUtf8("<html>\r\na&nbsp;b\tc&#65;&amp;lt;\r\n<!-- note -->\xC3\xBF\r</html>"));

    lines.clear();
    EXPECT_EQ(lib_GetInternetPage("updates.example", "/p.html", {}, true, false, false, nullptr, &lines),
        QString::fromUtf8("<html>a b    cA&amp;lt;|-- note -|\xC3\xBF\r</html>"));
    EXPECT_EQ(lines, QString::fromUtf8("<html>\r\na b    cA&amp;lt;\r\n|-- note -|\xC3\xBF\r</html>"));
}

TEST_F(InternetPageTest, RefusalsCarryTheRoutinesSource)
{
    struct Case {
        QString path, post, error;
        QByteArray reply;
        bool acceptIncomplete;
    } cases[] = {
        { "", "a=1", "PostData provided but no PageURL", {}, false },
        { "/Form", "a=1", "PostData provided but PageURL has no type extension", {}, false },
        { "/p.html", "", "Internet page is incomplete", "<html><body>1.00</body>", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        transport.replies = { page(c.reply) };
        lib_SetHourglass(false);
        const AppError e
            = raised([&] { lib_GetInternetPage("updates.example", c.path, c.post, false, false, c.acceptIncomplete); });
        EXPECT_EQ(e.number(), kErrLibGeneral);
        EXPECT_EQ(e.description(), c.error);
        EXPECT_EQ(e.source(), "Lib09.lib_GetInternetPage");
        EXPECT_EQ(gintProcDepth, 0);
        EXPECT_FALSE(gblnHourglass);
    }
    // An incomplete page is fine when asked for.
    transport.replies = { page("<p>part") };
    EXPECT_EQ(lib_GetInternetPage("updates.example", "/p.html", {}, false, false, true), "<p>part");
    EXPECT_TRUE(seams.presenter.requests.empty());
}

TEST_F(InternetPageTest, PostGoesToThePagePathAndGivenTextIsNotFetched)
{
    EXPECT_EQ(
        lib_GetInternetPage("https://updates.example", "/Form.asp", "a=1&b=2", false, false, false), "<html></html>");
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].method, "POST");
    EXPECT_EQ(transport.requests[0].url, "https://updates.example/Form.asp");
    EXPECT_EQ(transport.requests[0].body, "a=1&b=2");

    QString given = "<html>given</html>";
    EXPECT_EQ(lib_GetInternetPage("updates.example", "/p.html", {}, true, false, false, nullptr, &given), "");
    EXPECT_EQ(given, "<html>given</html>");
    EXPECT_EQ(transport.requests.size(), 1u);
}

TEST_F(InternetPageTest, ListHoldsTagsAndTextRunsAndLinksOnlyKeepsLinks)
{
    lib_clsScanArray list;
    list.Add("left over");
    QString given = "<p>Photos\r\n<a href=\"x.html\"></a>";
    EXPECT_EQ(lib_GetInternetPage("updates.example", {}, {}, false, true, false, &list, &given), "");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.item(1), "Photos");
    EXPECT_EQ(list.item(2), "<a href=x.html>"); // quote marks are dropped

    transport.replies = { page("<html>\n<b>bold</b> text\n</html>") };
    EXPECT_EQ(lib_GetInternetPage("updates.example", "/p.html", {}, false, false, false, &list),
        "<html>\r\n<b>bold</b> text\r\n</html>");
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.item(1), "<html>");
    EXPECT_EQ(list.item(2), "<b>");
    EXPECT_EQ(list.item(3), "bold");
    EXPECT_EQ(list.item(4), "</b>");
    EXPECT_EQ(list.item(5), "text");
    EXPECT_EQ(list.item(6), "</html>");
    EXPECT_EQ(transport.requests.size(), 1u);
}

// The version check against a loopback update server.
class UpdateCheckTest : public InternetPageTest {
public:
    void SetUp() override
    {
        InternetPageTest::SetUp();
        gblnShowErrorDetails = true; // as the program's start-up sets it
        transport.forward = true;
        lib_SetUpdateServer(server.base());
    }
    void TearDown() override { lib_SetUpdateServer({}); }

    void serve(int status, const QByteArray& body)
    {
        server.handler = [=](const LoopbackServer::Request&) { return LoopbackServer::reply(status, body); };
    }

    LoopbackServer server;
    TempTree tree;
};

TEST_F(UpdateCheckTest, TellsTheOutcomeOfThePublishedVersion)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString text;
        bool appBox;
        int countdown;
        MsgIcon icon;
    } cases[] = {
        { "same", 200, "<html><body>1.00</body></html>", "You have the latest version", true, 3, MsgIcon::Information },
        { "newer", 200, "<HTML><BODY>\n1.07\n</BODY></HTML>", "Version 1.07 is available", true, 5,
            MsgIcon::Information },
        { "no body", 200, "<html>1.07</html>", "Sorry, there was an error checking version from the internet", false, 0,
            MsgIcon::None },
        { "not a version", 200, "<html><body><b>1.07</b></body></html>",
            "Sorry, there was an error checking version from the internet", false, 0, MsgIcon::None },
        { "empty body", 200, "<html><body></body></html>",
            "Sorry, there was an error checking version from the internet", false, 0, MsgIcon::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        serve(c.status, c.body);
        lib_CheckOnlineForUpdates("Quorvantelmisk", "1.00", true, false);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        const MsgBoxRequest& r = seams.presenter.requests[0];
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.appBox, c.appBox);
        EXPECT_EQ(r.countdownSeconds, c.countdown);
        EXPECT_EQ(r.icon, c.icon);
    }
}

TEST_F(UpdateCheckTest, FailuresShowTheSorryTextAndTraceWhatFailed)
{
    quint16 closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::function<void(UpdateCheckTest&)> arrange;
        QString traced;
        int pumpedMs; // the fake clock's waiting between connection attempts
    } cases[] = {
        { "incomplete page", [](UpdateCheckTest& t) { t.serve(200, "<body>1.07</body>"); },
            "Internet page is incomplete", 0 },
        { "not found", [](UpdateCheckTest& t) { t.serve(404, "<html></html>"); }, "Object not found. Bad URL.", 0 },
        // Offline: the connection is retried once a second for about 20 seconds, not for minutes.
        { "unreachable",
            [closedPort](UpdateCheckTest&) { lib_SetUpdateServer(QStringLiteral("127.0.0.1:%1").arg(closedPort)); },
            "Couldn't connect to server '127.0.0.1'.", 20000 },
    };
    const QString traceLog = tree.path("QuorvantelmiskDebug.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams.presenter.requests.clear();
        seams.clock.pumped = 0;
        QFile::remove(traceLog);
        c.arrange(*this);
        lib_CheckOnlineForUpdates("Quorvantelmisk", "1.00", true, false, traceLog);
        ASSERT_EQ(seams.presenter.requests.size(), 1u);
        const MsgBoxRequest& r = seams.presenter.requests[0];
        EXPECT_EQ(r.text, "Sorry, there was an error checking version from the internet");
        EXPECT_EQ(r.icon, MsgIcon::None);
        EXPECT_FALSE(r.appBox);
        const QString trace = QString::fromUtf8(TempTree::read(traceLog));
        EXPECT_TRUE(trace.contains("lib_CheckOnlineForUpdates")) << trace.toStdString();
        EXPECT_TRUE(trace.contains(c.traced)) << trace.toStdString();
        EXPECT_EQ(seams.clock.pumped, c.pumpedMs);
        EXPECT_FALSE(gblnHourglass);
        lib_SetUpdateServer(server.base());
    }
}

TEST_F(UpdateCheckTest, HourglassShowsWhileTheServerIsAsked)
{
    serve(200, "<html><body>1.00</body></html>");
    struct Watching : HttpTransport {
        HttpReply perform(const HttpRequest& request) override
        {
            hourglass = gblnHourglass;
            return HttpTransport::real().perform(request);
        }
        bool hourglass = false;
    } watching;
    ScopedSeam<HttpTransport> useWatching { &watching };
    lib_SetHourglass(false);
    lib_CheckOnlineForUpdates("Quorvantelmisk", "1.00", true, false);
    EXPECT_TRUE(watching.hourglass);
    EXPECT_FALSE(gblnHourglass);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text, "You have the latest version");
}

TEST_F(UpdateCheckTest, QueryValuesAreEncoded)
{
    serve(200, "<html><body>1.00</body></html>");
    lib_CheckOnlineForUpdates("Quor vantel&misk=1", "1.00", true, false);
    ASSERT_EQ(server.requests.size(), 1u);
    const QString target = QString::fromLatin1(server.requests[0].target);
    static const QRegularExpression form(
        QStringLiteral("^/Downloads/GetVersion\\.asp\\?ProdCode=Quor%20vantel%26misk%3D1&Version=1\\.00&PcId=[0-9]+$"));
    EXPECT_TRUE(form.match(target).hasMatch()) << target.toStdString();
}

TEST_F(UpdateCheckTest, AsksFirstOnlyWhenTold)
{
    serve(200, "<html><body>1.00</body></html>");
    seams.presenter.answers = { MsgAnswer::Cancel };
    lib_CheckOnlineForUpdates("Quorvantelmisk", "1.00", false, true);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(
        seams.presenter.requests[0].text, "Checking version number online. No personal information is transmitted.");
    EXPECT_EQ(seams.presenter.requests[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(seams.presenter.requests[0].icon, MsgIcon::Question);
    EXPECT_TRUE(server.requests.empty());

    // The Help menu's arguments: no question, straight to the answer.
    seams.presenter.requests.clear();
    lib_CheckOnlineForUpdates("Quorvantelmisk", "1.00", true, false);
    ASSERT_EQ(seams.presenter.requests.size(), 1u);
    EXPECT_EQ(seams.presenter.requests[0].text, "You have the latest version");
}

TEST(UpdateServer, BuiltInAddressUnlessOverridden)
{
    lib_SetUpdateServer({});
    EXPECT_FALSE(lib_UpdateServer().isEmpty());
    lib_SetUpdateServer("http://127.0.0.1:9");
    EXPECT_EQ(lib_UpdateServer(), "http://127.0.0.1:9");
    lib_SetUpdateServer({});
}

} // namespace
