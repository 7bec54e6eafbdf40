/*
 * Test support for family saves and deletes: it swaps in folder operations that record what they
 * are asked and still act on real folders, and gives each test a database, settings and folders
 * under its own tree. Set-up writes the settings, opens the database and sets the batch file name,
 * in that order. A test then adds rows, runs the code under test, and reads rows, folders and
 * batch file back as plain strings to compare.
 */
#pragma once

#include "../storage/storage_fixture.h"
#include "admin/family_folders.h"
#include "admin/family_record.h"
#include "storage/batch/file.h"
#include "storage/families/database.h"
#include "storage/globals.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace qv::test {

// The real folder operations, with renames of chosen folders and removals made to fail.
class FakeFamilyFolders : public FamilyFolderOps {
public:
    bool exists(const QString& path) override { return FamilyFolderOps::real().exists(path); }
    bool rename(const QString& from, const QString& to) override
    {
        // Noted before the failure check, so a refused rename is listed too, by folder names
        // without paths, as in "Ann Leigh -> Ann Lee".
        renames << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
        // Only the source name counts: with "Ann Leigh" set to fail, undoing another folder's move
        // still goes through.
        if (failRenameFrom.contains(QFileInfo(from).fileName()))
            return false;
        return FamilyFolderOps::real().rename(from, to);
    }
    bool remove(const QString& path) override
    {
        removed << path;
        return FamilyFolderOps::real().remove(path);
    }
    QSet<QString> failRenameFrom;
    QStringList renames;
    QStringList removed;
};

// A families database, a target folder and a batch file on, all private to the test.
class FamiliesTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        makeSchemaDatabase(dbPath());
        tgt = tree.mkdir(QStringLiteral("families"));
        src = tree.mkdir(QStringLiteral("photos"));
        // Both folders must be made first, as their paths go into the settings text.
        writeSettings(QStringLiteral("[Settings]\r\nCreateBatchs=1\r\nPCname=pcA\r\nSrcDir=") + src
            + QStringLiteral("\r\nTgtDir=") + tgt + QStringLiteral("\r\n"));
        seams.recycleBin.binFolder = tree.path(QStringLiteral("trash"));
        OpenDatabase();
        SetBatchfileName(false);
    }

    // A stored family; last "" stores Null.
    int32_t addFamily(const QString& first, const QString& last, bool current = true, const QString& extraColumns = {},
        std::initializer_list<Variant> extraValues = {})
    {
        QString sql = QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\"%1) VALUES (?, ?, ?%2)");
        QString marks;
        for (size_t i = 0; i < extraValues.size(); ++i)
            marks += QStringLiteral(", ?");
        QList<Variant> values { Variant(first), last.isEmpty() ? Variant::null() : Variant(last),
            Variant::boolean(current) };
        for (const Variant& v : extraValues)
            values << v;
        // With "EndDate" and one extra value the columns end in "Current", EndDate and the marks
        // are four. The number of columns named in extraColumns must match extraValues; nothing
        // here checks it.
        Statement st = DbConn().prepare(
            sql.arg(extraColumns.isEmpty() ? QString() : QStringLiteral(", ") + extraColumns, marks));
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        st.execute();
        return static_cast<int32_t>(DbConn().lastInsertId());
    }
    // "First|Last|current" per row, in FamilyID order; Null shows as "-".
    QStringList rows()
    {
        QStringList out;
        Statement st = DbConn().prepare(
            QStringLiteral("SELECT FirstName, LastName, \"Current\" FROM tblFamilies ORDER BY FamilyID"));
        while (st.next())
            out << st.value(0).displayText() + '|'
                    + (st.value(1).isNull() ? QStringLiteral("-") : st.value(1).displayText()) + '|'
                    + (st.value(2).isTrue() ? '1' : '0');
        return out;
    }
    QStringList folders() const { return QDir(tgt).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
    // The lines of the batch file after its three header lines, joined by "|"; "" without a file.
    QString batchBlocks() const
    {
        QStringList lines = QString::fromUtf8(TempTree::read(gstrBatchfile)).split(QStringLiteral("\r\n"));
        // A file of just three ended header lines splits into four parts, the last empty; it
        // passes this test, loses that part below and still gives "".
        if (lines.size() <= 3)
            return {};
        lines = lines.mid(3);
        if (lines.last().isEmpty())
            lines.removeLast();
        // The lines naming the blocks' families are the business of batchFamilyLines.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                        [](const QString& l) { return l.startsWith(QLatin1String("Family\t")); }),
            lines.end());
        return lines.join('|');
    }
    QStringList batchFamilyLines() const
    {
        return QString::fromUtf8(TempTree::read(gstrBatchfile))
            .split(QStringLiteral("\r\n"))
            .filter(QRegularExpression(QStringLiteral("^Family\t")));
    }
    Variant lastDbUpdate() { return GetDbParam(QStringLiteral("LastDbUpdate")); }
    bool familyIdsWritten() const { return QFile::exists(src + QStringLiteral("/_FamilyIDs.csv")); }

    QString tgt;
    QString src;
    FakeFamilyFolders folderOps;
    // Declared after folderOps so that it is destroyed first and its pointer never outlives the
    // object.
    ScopedSeam<FamilyFolderOps> folderSeam { &folderOps };
};

} // namespace qv::test
