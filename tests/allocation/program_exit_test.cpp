#include "../storage/storage_fixture.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#ifdef QV_TEST_XCB
#include <xcb/xcb.h>
#endif

namespace qv {
namespace {

using test::TempTree;

constexpr int kPhotos = 400;
constexpr int kRuns = 20;
constexpr int kWaitMs = 30000;

// Small JPEGs, each with pixels of its own, so that every one is decoded and gets an entry.
QString writePhotos(const TempTree& tree)
{
    const QString folder = tree.mkdir(QStringLiteral("photos"));
    FIBITMAP* bmp = FreeImage_Allocate(160, 120, 24);
    for (int i = 0; i < kPhotos; ++i) {
        RGBQUAD c { BYTE(i * 7), BYTE(i * 13), BYTE(255 - i), 255 };
        for (unsigned y = 0; y < 120; y += 1 + unsigned(i % 5))
            for (unsigned x = 0; x < 160; ++x)
                FreeImage_SetPixelColor(bmp, x, y, &c);
        const QString name = folder + QStringLiteral("/P%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        FreeImage_Save(FIF_JPEG, bmp, QFile::encodeName(name).constData(), JPEG_QUALITYNORMAL);
    }
    FreeImage_Unload(bmp);
    return folder;
}

#ifdef QV_TEST_XCB
// Sends the shown window of process pid titled title what a window manager sends for its close box.
bool sendCloseBox(const QByteArray& display, qint64 pid, const QString& title)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const auto property = [c](xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 256), nullptr);
        QByteArray bytes;
        if (r)
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return bytes;
    };
    bool sent = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !sent; ++i) {
            const xcb_window_t w = children[i];
            const QByteArray ownPid = property(w, pidAtom, XCB_ATOM_CARDINAL);
            uint32_t owner = 0;
            if (ownPid.size() == 4)
                std::memcpy(&owner, ownPid.constData(), 4);
            if (owner != uint32_t(pid)
                || QString::fromUtf8(property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)).trimmed() != title)
                continue;
            xcb_get_window_attributes_reply_t* a
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!shown)
                continue;
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = w;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // Checked, so that the server has taken it before the connection closes.
            xcb_generic_error_t* error = xcb_request_check(
                c, xcb_send_event_checked(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
            sent = error == nullptr;
            std::free(error);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return sent;
}
#endif

// One run of the built program on a home of its own, listing the photos as thumbnails.
class ThumbnailLoadRun {
public:
    ThumbnailLoadRun(const QString& photos, const QProcessEnvironment& base)
    {
        const QString data = home.path(QStringLiteral("share/Quorvantelmisk"));
        test::makeSchemaDatabase(data + QStringLiteral("/QuorvantelmiskData.mdb"));
        home.write(QStringLiteral("share/Quorvantelmisk/Quorvantelmisk.ini"),
            QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nTgtDir=%2\r\nThumbnails=1\r\n")
                .arg(photos, home.mkdir(QStringLiteral("families")))
                .toUtf8());
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.mkdir(QStringLiteral("run")));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(QV_PROGRAM_PATH), {});
    }
    ~ThumbnailLoadRun()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Closes the program by close once its load has begun to write thumbnail entries; then checks
    // that it ended with status 0 and left whole entries only.
    void closeWhileWriting(const std::function<bool(const QProcess&)>& close)
    {
        ASSERT_TRUE(program.waitForStarted());
        const bool writing
            = QTest::qWaitFor([&] { return !entries().isEmpty() || program.state() != QProcess::Running; }, kWaitMs);
        ASSERT_TRUE(writing);
        ASSERT_EQ(program.state(), QProcess::Running);
        // The window may not be shown yet when the first entries are: the close box is tried again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return close(program) || program.state() != QProcess::Running; }, kWaitMs));
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Each entry is written to a temporary name and renamed into place, and no write is cut off
        // by the end.
        static const QRegularExpression entryName(QStringLiteral("^[0-9a-f]{32}\\.png$"));
        for (const QString& name : entries()) {
            EXPECT_TRUE(entryName.match(name).hasMatch()) << name.toStdString();
            EXPECT_FALSE(QImage(folder() + name).isNull()) << name.toStdString();
        }
    }

private:
    QString folder() const { return home.path(QStringLiteral("cache/thumbnails/normal/")); }
    QStringList entries() const { return QDir(folder()).entryList(QDir::Files); }

    TempTree home;
    QProcess program;
};

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Ended by SIGTERM while its first load writes the photos' thumbnails into the desktop's cache, the
// program ends through its shut-down with status 0.
TEST(ProgramExit, SigtermWhileThumbnailsAreWrittenEndsWithStatusZero)
{
    TempTree shared;
    const QString photos = writePhotos(shared);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        ThumbnailLoadRun(photos, offscreen()).closeWhileWriting([](const QProcess& p) {
            return ::kill(static_cast<pid_t>(p.processId()), SIGTERM) == 0;
        });
        if (HasFatalFailure())
            return;
    }
}

// The same with the window's close box, sent through an X server as a window manager sends it.
TEST(ProgramExit, CloseBoxWhileThumbnailsAreWrittenEndsWithStatusZero)
{
#ifndef QV_TEST_XCB
    GTEST_SKIP() << "built without xcb";
#else
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server picks a free display and names it on its standard output once it listens.
    server.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24") });
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(kWaitMs))
                p.kill();
        }
    } stop { server };
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; }, kWaitMs));
    const QByteArray display = ':' + server.readLine().trimmed();
    ASSERT_GT(display.size(), 1);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    TempTree shared;
    const QString photos = writePhotos(shared);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        ThumbnailLoadRun(photos, env).closeWhileWriting([&](const QProcess& p) {
            return sendCloseBox(display, p.processId(), QStringLiteral("Quorvantelmisk"));
        });
        if (HasFatalFailure())
            return;
    }
#endif
}

} // namespace
} // namespace qv
