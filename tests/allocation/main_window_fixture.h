#pragma once

#include "../storage/storage_fixture.h"
#include "admin/frm_settings.h"
#include "admin/globals.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "foundation/globals.h"
#include "imaging_fakes.h"
#include "platform/profile_strings.h"

#include <QApplication>
#include <functional>
#include <memory>

namespace qv::test {

// The main window over a private data folder with a database and valid folder settings.
class MainWindowTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        resetAdminGlobals();
        resetAllocationGlobals();
        gblnHourglass = false;
        src = tree.mkdir(QStringLiteral("photos"));
        tgt = tree.mkdir(QStringLiteral("families"));
        makeSchemaDatabase(dbPath());
    }
    void TearDown() override
    {
        window.reset();
        closeOtherWindows();
        CloseDatabase();
        resetAllocationGlobals();
        resetAdminGlobals();
        StorageTest::TearDown();
    }
    static void closeOtherWindows()
    {
        // An Options window left open on invalid settings would end the program when closed.
        delete frmSettings::loaded();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void settingsWith(const QString& extra)
    {
        // Thumbnails off unless the test says otherwise (the first key wins): the Options window's
        // defaults would turn them on, and no placeholder stands beside the test.
        writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\nTgtDir=%2\r\n").arg(src, tgt) + extra
            + QStringLiteral("Thumbnails=0\r\n"));
    }
    frmMain& load(const QString& extraSettings = {})
    {
        settingsWith(extraSettings);
        window = std::make_unique<frmMain>();
        window->Form_Load();
        return *window;
    }
    QString setting(const QString& key) const
    {
        return lib_ReadProfileString(QStringLiteral("Settings"), key, {}, GetSettingsFilePath());
    }
    // Runs the shut-down; true when it ended the program with code 0.
    bool shutDown(const std::function<void()>& how)
    {
        try {
            how();
        } catch (const ProgramEnded& e) {
            return e.exitCode == 0;
        }
        return false;
    }

    FakePlacement placement;
    ScopedSeam<WindowPlacement> usePlacement { &placement };
    QString src, tgt;
    std::unique_ptr<frmMain> window;
};

} // namespace qv::test
