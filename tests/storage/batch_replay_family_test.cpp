#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "storage/batch_replay.h"
#include "storage/batch_replay_family.h"
#include "temp_tree.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// This PC's families by ID, as the program's database gives them.
class FamiliesHost : public RecordingHost {
public:
    qint32 familyIdNamed(const QString& folderName) override
    {
        for (auto it = families.cbegin(); it != families.cend(); ++it)
            if (it.value() == folderName)
                return it.key();
        return 0;
    }
};

QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// A photo another PC copied to its families and tagged with their IDs is copied and tagged here only
// when this PC gives those IDs to the folders of the copies; else nothing is made and the photo stays
// untagged, and the closing message names it.
TEST(ReplayFamilyCheck, APhotoIsFiledHereOnlyToTheChildrenItsIdsNameHere)
{
    const QStringList lily { "CS", "p08.jpg", "Lily Park\\src\\p08.jpg" };
    const QStringList ann { "CS", "p08.jpg", "Ann Lee\\src\\p08.jpg" };
    const auto tag = [](const char* ids) {
        return QStringList { "NS", "p08.jpg", QStringLiteral("p08(%1).jpg").arg(ids) };
    };
    struct Case {
        const char* name;
        QHash<qint32, QString> here;
        QByteArray common; // "" for no record
        QStringList body;
        QString filed; // the copy under the target folder, "" for none
        QString photo; // the photo's name in the source folder afterwards
        const char* before = "p08.jpg"; // its name before
    };
    const Case cases[] = {
        { "the same child", { { 5, "Lily Park" } }, "", lily + tag("#5#"), "Lily Park/src/p08.jpg", "p08(#5#).jpg" },
        { "another child with the ID", { { 5, "Max Park" } }, "", lily + tag("#5#"), "", "p08.jpg" },
        { "an ID that names no family here", { { 6, "Lily Park" } }, "", lily + tag("#5#"), "", "p08.jpg" },
        { "two families, one another child", { { 5, "Max Park" }, { 3, "Ann Lee" } }, "", lily + ann + tag("#5#3#"), "",
            "p08.jpg" },
        { "renamed here, an ID both shared", { { 5, "Lily Parker" } }, "4,5\r\n", lily + tag("#5#"),
            "Lily Parker/src/p08.jpg", "p08(#5#).jpg" },
        { "renamed here, an ID given out since", { { 5, "Lily Parker" } }, "4\r\n", lily + tag("#5#"), "", "p08.jpg" },
        { "a copy into no family's folder", { { 5, "Lily Park" } }, "",
            QStringList { "CS", "p08.jpg", "No One\\src\\p08.jpg" }, "", "p08.jpg" },
        // The IDs the tag held already need no copy of this save.
        { "a second family for a photo filed before", { { 5, "Lily Park" }, { 3, "Ann Lee" } }, "",
            QStringList { "CS", "p08(#3#).jpg", "Lily Park\\src\\p08.jpg", "NS", "p08(#3#).jpg", "p08(#3#5#).jpg" },
            "Lily Park/src/p08.jpg", "p08(#3#5#).jpg", "p08(#3#).jpg" },
        { "a second family that is another child here", { { 5, "Max Park" }, { 3, "Ann Lee" } }, "",
            QStringList { "CS", "p08(#3#).jpg", "Lily Park\\src\\p08.jpg", "NS", "p08(#3#).jpg", "p08(#3#5#).jpg" },
            "", "p08(#3#).jpg", "p08(#3#).jpg" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        FakeSeams seams;
        gblnCancelJob = false;
        ReplaySettings s = replayFoldersIn(tree);
        FsReplayOps ops;
        FamiliesHost host;
        host.families = c.here;
        tree.write(QStringLiteral("src/") + c.before, "p08");
        if (!c.common.isEmpty())
            tree.write("data/_FamilyCommon.log", c.common);
        QByteArray bytes = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
        for (const QString& line : c.body)
            bytes += line.toUtf8() + "\r\n";
        tree.write("data/_Batchfile_260314090000_pcB.log", bytes);

        const bool clean = runBatchReplay(s, ops, host);
        EXPECT_EQ(filesUnder(s.tgtDir).join(u'|'), c.filed);
        EXPECT_EQ(filesUnder(s.srcDir).join(u'|'), c.photo);
        EXPECT_EQ(clean, !c.filed.isEmpty());
        if (c.filed.isEmpty())
            EXPECT_TRUE(seams.presenter.texts().join('\n').contains(QLatin1String(c.before)))
                << seams.presenter.texts().join('\n').toStdString();
    }
}
