#include "platform/thumbnail_store.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstdlib>

// Every test binary runs with HOME and the XDG folders inside a private temporary tree, so that
// no test can reach the real Trash, data folder or home of whoever runs it.
int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/qv-test-home-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/.local/state").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The tests fork while threads run: glib's slice allocator, which Qt's event loops use, can be
    // held by one of them at the fork and then never freed in the child.
    setenv("QT_NO_GLIB", "1", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvantelmisk");
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // No worker may run on once the application object is gone: the cache's writer encodes with
    // Qt's image writers, whose state goes with it.
    qv::ThumbnailStore::user().stopWrites();
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
