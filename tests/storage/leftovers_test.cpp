#include "foundation/file_operations.h"
#include "storage/leftovers.h"
#include "storage/settings.h"
#include "storage_fixture.h"

#include <limits>

using namespace qv;
using namespace qv::test;

TEST_F(StorageTest, StartUpClearsWhatAKilledCopyOrImportLeftAndNotesTheFoldersOfNewCopies)
{
    const QString data = GetAppDataDir();
    const QString fam = tree.mkdir("photos/Smith John");
    tree.write(relative(data + "/Copy folders.txt"), (fam + "\n").toUtf8());
    const QStringList leftovers
        = { fam + "/IMG_1.~04", data + "/.QuorvantelmiskData.mdb.new-a1B2c3", data + "/.QuorvantelmiskData.mdb.~37" };
    const QStringList kept = { fam + "/IMG_1.jpg", data + "/QuorvantelmiskData.mdb", data + "/.other.new-a1B2c3" };
    for (const QString& f : leftovers + kept)
        tree.write(relative(f), "L");

    EXPECT_EQ(RemoveLeftoverFiles(), 0); // all changed just now: perhaps another copy's
    EXPECT_EQ(RemoveLeftoverFiles(std::numeric_limits<int64_t>::max()), 3);
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << qPrintable(f);
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
    EXPECT_EQ(seams.recycleBin.trashed.size(), 3);

    const QString other = tree.mkdir("photos/Brown Ann");
    EXPECT_TRUE(lib_CopyFile(fam + "/IMG_1.jpg", other + "/IMG_1.jpg", false));
    EXPECT_EQ(TempTree::read(data + "/Copy folders.txt"), (other + "\n").toUtf8());
}
