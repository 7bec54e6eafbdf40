#pragma once

#include "../storage/storage_fixture.h"
#include "admin/admin_host.h"
#include "admin/frm_settings.h"
#include "admin/globals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <ostream>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qv::test {

// Records what the Options window asks of the main window.
class FakeAdminHost : public AdminHost {
public:
    void settingsSaved() override { calls << QStringLiteral("settingsSaved"); }
    void clearUndos() override { calls << QStringLiteral("clearUndos"); }
    void optionsClosed() override { calls << QStringLiteral("optionsClosed"); }
    void endProgram(bool saveWindowRects) override
    {
        calls << (saveWindowRects ? QStringLiteral("endProgram") : QStringLiteral("endProgram(no rects)"));
    }
    int srcFilesCount() const override { return 0; }
    QString srcFileCell(int, int) const override { return {}; }
    void reloadSourceWithDebugList() override { }
    QStringList calls;
};

// A data folder with a database, the seams faked, the main window standing in as a fake host.
// Public, so that table rows (lambdas) can reach the window and the fakes.
class OptionsTest : public StorageTest {
public:
    using StorageTest::relative;
    using StorageTest::seams;
    using StorageTest::tree;

    void SetUp() override
    {
        StorageTest::SetUp();
        resetAdminGlobals();
        makeSchemaDatabase(dbPath(), extraSql());
        OpenDatabase();
        setAdminHost(&host);
        src = tree.mkdir(QStringLiteral("photos/in"));
        tgt = tree.mkdir(QStringLiteral("photos/out"));
    }
    void TearDown() override
    {
        delete frmSettings::loaded();
        setAdminHost(nullptr);
        resetAdminGlobals();
        StorageTest::TearDown();
    }
    virtual QString extraSql() const { return {}; }

    // Settings as lines of the section, e.g. "SrcDir=/x".
    void settings(const QStringList& lines) const
    {
        writeSettings(QStringLiteral("[Settings]\r\n") + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    void admin(const QStringList& lines) const
    {
        writeAdmin(QStringLiteral("[Settings]\r\n") + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    // Valid stored folders, so that a validation of the loaded window passes.
    QStringList validFolders() const { return { QStringLiteral("SrcDir=") + src, QStringLiteral("TgtDir=") + tgt }; }

    frmSettings* open()
    {
        form = frmSettings::load();
        return form;
    }
    // A control of the window by its name.
    template <class W = QWidget> W* ctl(const char* name) const
    {
        W* w = form->findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QLineEdit* txt(const char* name) const { return ctl<QLineEdit>(name); }
    QCheckBox* chk(const char* name) const { return ctl<QCheckBox>(name); }
    QString ini(const char* key) const { return GetIniSetting(QLatin1String(key)); }

    FakeAdminHost host;
    frmSettings* form = nullptr;
    QString src, tgt;
};

} // namespace qv::test
