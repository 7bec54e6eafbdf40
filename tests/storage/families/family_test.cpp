/*
 * Checks how a family's full name is built, how the in-memory family collection is addressed, and
 * what the CSV list of tblFamilies holds. The first two tests work on plain objects. The others
 * share a fixture that makes a schema database and a settings file whose SrcDir names the folder
 * the list goes to, then opens that database. They change the table through DbConn() and, where
 * the list matters, call WriteFamilyIDsCsv() and look at the file on disk.
 */
#include "storage/families/family.h"
#include "storage_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(FormatFamilyName, OnlyNullCountsAsMissing)
{
    // An empty string and a default Variant still count as a last name, so the separating space
    // stays: "John ". Only Variant::null() drops it.
    struct Case {
        Variant last;
        const char* expected;
    } cases[] = {
        { Variant::null(), "John" },
        { Variant(QString()), "John " },
        { Variant(), "John " },
        { Variant(QStringLiteral("Smith")), "John Smith" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFamilyName(QStringLiteral("John"), c.last), QLatin1String(c.expected));
}

TEST(ColFamilies, PositionsKeysAndEnumeration)
{
    colFamilies empty;
    EXPECT_EQ(empty.Count(), 0);
    int seen = 0;
    for (clsFamily& f : empty) {
        (void)f;
        ++seen;
    }
    EXPECT_EQ(seen, 0);

    colFamilies fams;
    // The reference is kept across the next Add and compared by address below, so adding a record
    // must not move those already held.
    clsFamily& a = fams.Add(7, QString());
    EXPECT_EQ(a.FamilyID, 7);
    EXPECT_TRUE(a.FirstName.isEmpty());
    EXPECT_TRUE(a.LastName.isEmpty());
    EXPECT_FALSE(a.Current);
    a.FirstName = QStringLiteral("Ann");
    fams.Add(9, QStringLiteral("k9")).FirstName = QStringLiteral("Bob");
    EXPECT_EQ(fams.Count(), 2);
    EXPECT_EQ(fams.item(1).FirstName, QStringLiteral("Ann"));
    EXPECT_EQ(fams[2].FamilyID, 9);
    EXPECT_EQ(fams.item(QStringLiteral("K9")).FamilyID, 9); // keys ignore case
    EXPECT_EQ(&fams.item(1), &a); // the same record, not a copy

    try {
        fams.Add(10, QStringLiteral("k9"));
        FAIL() << "duplicate key accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), kErrDuplicateKey);
    }
    // With two records, 3 is just past the end and 0 just before the first. Ann was added with an
    // empty key, yet an empty key finds nothing, so she is reachable by position only.
    EXPECT_THROW(fams.item(3), AppError);
    EXPECT_THROW(fams.item(0), AppError);
    EXPECT_THROW(fams.item(QString()), AppError);
    EXPECT_THROW(fams.item(QStringLiteral("none")), AppError);

    // 7 then 9 is the order of adding, and shows that the refused 10 left no record behind.
    QList<int> order;
    for (clsFamily& f : fams)
        order << f.FamilyID;
    EXPECT_EQ(order, (QList<int> { 7, 9 }));

    fams.Remove(QStringLiteral("k9"));
    EXPECT_EQ(fams.Count(), 1);
    // Ann is still at position 1 once Bob is gone, so this empties the collection and the same
    // call must then throw.
    fams.Remove(1);
    EXPECT_EQ(fams.Count(), 0);
    EXPECT_THROW(fams.Remove(1), AppError);
}

class FamilyCsvTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        makeSchemaDatabase(dbPath());
        src = tree.mkdir(QStringLiteral("photos"));
        writeSettings(QStringLiteral("[Settings]\r\nSrcDir=") + src + QStringLiteral("\r\n"));
        OpenDatabase();
    }
    QString csv() const { return src + QStringLiteral("/_FamilyIDs.csv"); }
    QString src;
};

TEST_F(FamilyCsvTest, EmptyTableGivesAnEmptyFile)
{
    // No families means no header line either: the file is made with zero bytes.
    WriteFamilyIDsCsv();
    ASSERT_TRUE(QFileInfo::exists(csv()));
    EXPECT_EQ(QFileInfo(csv()).size(), 0);
}

TEST_F(FamilyCsvTest, OneLinePerFamilyInTableOrder)
{
    // Quotes inside a name are written as they are, not doubled, and a null becomes #NULL# without
    // quotes, which tells it from text.
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\") VALUES "
                                "(?1, ?2, ?3, ?4)"),
        { Variant(QStringLiteral("Zoë \"Zee\"")), Variant::null(), Variant(QStringLiteral("Mum")),
            Variant::boolean(true) });
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, Parent, \"Current\") VALUES "
                                "(?1, ?2, ?3, ?4)"),
        { Variant(QStringLiteral("Al")), Variant(QStringLiteral("Bo")), Variant::null(), Variant::boolean(false) });
    WriteFamilyIDsCsv();
    EXPECT_EQ(QString::fromUtf8(TempTree::read(csv())),
        QStringLiteral("1,\"Zoë \"Zee\"\",#NULL#,\"Mum\",\"Current\"\r\n"
                       "2,\"Al\",\"Bo\",#NULL#,\"Not Current\"\r\n"));
}

TEST_F(FamilyCsvTest, DeletedFamilyNumberIsNeverReused)
{
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName) VALUES ('A'), ('B')"));
    DbConn().run(QStringLiteral("DELETE FROM tblFamilies WHERE FamilyID = 2"));
    // Numbering from the highest ID left would give 2 again.
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName) VALUES ('C')"));
    EXPECT_EQ(DbConn().lastInsertId(), 3);
}

TEST_F(FamilyCsvTest, AFailureLeavesTheOldListWhole)
{
    tree.write(QStringLiteral("photos/_FamilyIDs.csv"), "old list\r\n");
    DbConn().run(QStringLiteral("DROP TABLE tblFamilies"));
    EXPECT_THROW(WriteFamilyIDsCsv(), AppError);
    EXPECT_EQ(TempTree::read(csv()), QByteArray("old list\r\n"));
    // Hidden files are counted too, so a partly written temporary file left behind would make this
    // 2.
    EXPECT_EQ(QDir(src).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(FamilyCsvTest, NoSourceFolderWritesNothing)
{
    writeSettings(QStringLiteral("[Settings]\r\n"));
    WriteFamilyIDsCsv();
    // This folder is never created, and the empty src below shows that the call does not create
    // it.
    writeSettings(QStringLiteral("[Settings]\r\nSrcDir=") + src + QStringLiteral("/gone\r\n"));
    WriteFamilyIDsCsv();
    EXPECT_TRUE(QDir(src).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(programFolder() + QStringLiteral("/_FamilyIDs.csv")));
}

} // namespace
