#pragma once

#include "admin/globals.h"
#include "allocation/globals.h"
#include "allocation/main_window.h"
#include "allocation/source_list_model.h"
#include "allocation/source_table.h"
#include "foundation/globals.h"
#include "tests/storage/storage_fixture.h"

#include <memory>

namespace qv::test {

// The main window over a families database made from the schema and some SQL, as if start-up had
// finished, without running it.
class WindowOverFamiliesTest : public StorageTest {
protected:
    // settings, when given, is written as the settings file before the window is made.
    void openWindow(const char* familiesSql, const QString& settings = {})
    {
        resetAdminGlobals();
        resetAllocationGlobals();
        gblnFormLoaded = true;
        makeSchemaDatabase(dbPath(), QString::fromUtf8(familiesSql));
        OpenDatabase();
        if (!settings.isEmpty())
            writeSettings(settings);
        w = std::make_unique<frmMain>();
    }
    // Rows 1 to count of the source table: IMG_n.jpg in the folder src, unallocated, listed in list.
    void addSourcePhotos(SourceListModel& list, int count)
    {
        for (int row = 1; row <= count; ++row) {
            const QString name = QStringLiteral("IMG_%1.jpg").arg(row);
            gstrSrcFiles(row, 1) = name;
            gstrSrcFiles(row, 2) = tree.write("src/" + name, name.toUtf8());
            gstrSrcFiles(row, 3) = "0";
            list.append({ srcFileKey(row), name, "BLACK", "BLACK", false });
        }
        gintSrcFilesCnt = qint16(count);
    }
    void TearDown() override
    {
        w.reset();
        CloseDatabase();
        gblnShowErrorDetails = false;
        resetAdminGlobals();
        resetAllocationGlobals();
        StorageTest::TearDown();
    }

    std::unique_ptr<frmMain> w;
};

} // namespace qv::test
