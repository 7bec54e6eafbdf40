/*
 * Checks the version text, the help page's path beside the executable, and the caption and version
 * label of the about box.
 */
#include "admin/help_about.h"
#include "fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(HelpAbout, VersionHelpPageAndAboutBox)
{
    EXPECT_EQ(VersionText(), QStringLiteral("1.32"));
    EXPECT_EQ(HelpFilePath(), QCoreApplication::applicationDirPath() + "/Quorvantelmisk.html");

    QString caption, version;
    // Queued before ShowAboutBox blocks, so it runs while the box is open; closing the box here
    // lets that call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        version = box->findChild<QLabel*>("lblVersion")->text();
        box->close();
    });
    QWidget owner;
    ShowAboutBox(&owner);
    EXPECT_EQ(caption, "About Quorvantelmisk");
    EXPECT_EQ(version, "Quorvantelmisk  v1.32");
}

} // namespace
