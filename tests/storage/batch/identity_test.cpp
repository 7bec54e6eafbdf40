#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/replay/replay.h"
#include "storage/replay/copy.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

QString idLine(const QByteArray& bytes)
{
    return identityLine(identityOfBytes(bytes));
}

class IdentityReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gblnCancelJob = false;
        s = replayFoldersIn(tree);
    }
    void batch(const QStringList& body)
    {
        QByteArray bytes = "C:\\Photos\r\nC:\\Families\r\nNumber of times processed: 0\r\n";
        for (const QString& line : body)
            bytes += line.toUtf8() + "\r\n";
        tree.write("data/" + kName, bytes);
    }
    bool run() { return runBatchReplay(s, ops, host); }
    QString done() const
    {
        return QString::fromUtf8(TempTree::read(tree.path("data/Batchfiles Done/2603141000" + kName)));
    }
    QStringList results() const
    {
        QStringList out;
        for (const QString& line : done().split("\r\n"))
            if (line.startsWith("Results: "))
                out << line.mid(9);
        return out;
    }

    const QString kName = "_Batchfile_260110090000_OTHER.log";
    TempTree tree;
    FakeSeams seams;
    ReplaySettings s;
    FsReplayOps ops;
    RecordingHost host;
};

} // namespace

TEST(BatchIdentity, LineRoundTripsAndIsNeitherACodeNorAnArgument)
{
    const PhotoIdentity id = identityOfBytes("photo bytes");
    EXPECT_EQ(id.size, 11);
    EXPECT_EQ(identityFromLine(identityLine(id)), id);
    EXPECT_EQ(identityOfBytes(""), (PhotoIdentity { 0, identityOfBytes("").hash }));
    PhotoHasher h;
    h.add("photo ", 6);
    h.add("bytes", 5);
    EXPECT_EQ(h.result(), id);
    const QString line = identityLine(id);
    EXPECT_EQ(withoutIdentityLines(line.toLatin1() + "\r\nCS\r\nPhotos\\a.jpg\r\nPhot"), "CS\r\nPhotos\\a.jpg\r\n");
    EXPECT_FALSE(batchCodeFromLine(line));
    EXPECT_FALSE(isWritableBatchName(line));
    for (const QString& bad : { QString("Photo\t12"), QString("Photo\t-1\t0000000000000000"),
             QString("Photo\tx\t0000000000000000"), QString("Photo\t1\t00000000000000zz"), QString("Photo 1 0") })
        EXPECT_FALSE(identityFromLine(bad)) << bad.toStdString();
}

TEST(BatchIdentity, WriterPutsTheLineBeforeEachPhotoBlockOnly)
{
    TempTree tree;
    const QString src = tree.mkdir("src"), tgt = tree.mkdir("tgt");
    const PhotoIdentity id = identityOfBytes("A");
    BatchFileWriter w;
    ASSERT_TRUE(w.open(tree.path("b.log"), src, tgt));
    ASSERT_TRUE(
        w.addAll({ { BatchCode::CS, { src + "/a.jpg", tgt + "/F/a.jpg" } },
                     { BatchCode::NS, { src + "/a.jpg", "a(#1#).jpg" } }, { BatchCode::DS, { src + "/b.jpg" } } },
            { id, id }));
    ASSERT_TRUE(w.add(BatchCode::DTD, { "F" }, id));
    ASSERT_TRUE(w.add(BatchCode::RSR, { src + "/c.jpg" }));
    w.close();
    const QString l = idLine("A");
    EXPECT_EQ(TempTree::read(tree.path("b.log")),
        (src + "\r\n" + tgt + "\r\nNumber of times processed: 0\r\n" + l + "\r\nCS\r\na.jpg\r\nF\\a.jpg\r\n" + l
            + "\r\nNS\r\na.jpg\r\na(#1#).jpg\r\nDS\r\nb.jpg\r\nDTD\r\nF\r\nRSR\r\nc.jpg\r\n")
            .toUtf8());
}

// The photo here differs from the one the blocks mean: nothing is done with it, by any block about it,
// and the closing message names it; the same photo beside it replays as before.
TEST_F(IdentityReplayTest, AnotherPhotoOfTheSameNameIsLeftAsItIs)
{
    tree.write("src/a.jpg", "A here");
    tree.write("src/b.jpg", "B");
    tree.write("src/c.jpg", "C here");
    tree.write("src/d.jpg", "D here");
    batch({ idLine("A there"), "RSR", "a.jpg", idLine("A thereR"), "CS", "a.jpg", "Ann\\a.jpg", idLine("A thereR"),
        "NS", "a.jpg", "a(#1#).jpg", "RSL", "a(#1#).jpg", idLine("B"), "RSR", "b.jpg", idLine("BR"), "CS", "b.jpg",
        "Ann\\b.jpg", idLine("BR"), "NS", "b.jpg", "b(#1#).jpg", idLine("C there"), "DS", "c.jpg", idLine("D there"),
        "MS", "d.jpg" });
    EXPECT_FALSE(run());
    const QString other = kOutcomeOtherPhoto;
    EXPECT_EQ(results(), QStringList({ other, other, other, other, "ok", "ok", "ok", other, other }));
    EXPECT_EQ(TempTree::read(tree.path("src/a.jpg")), "A here");
    EXPECT_EQ(TempTree::read(tree.path("src/c.jpg")), "C here");
    EXPECT_EQ(TempTree::read(tree.path("src/d.jpg")), "D here");
    EXPECT_EQ(TempTree::read(tree.path("src/b(#1#).jpg")), "BR");
    EXPECT_EQ(TempTree::read(tree.path("tgt/Ann/b.jpg")), "BR");
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Ann/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("putaside")));
    // The processed copy keeps the lines, each before its block.
    EXPECT_TRUE(done().contains(idLine("B") + "\r\nRSR\r\nb.jpg\r\nResults: ok\r\n" + idLine("BR") + "\r\nCS\r\n"));
    const QStringList texts = seams.presenter.texts();
    // Left undone on purpose, which is no error.
    EXPECT_TRUE(texts.filter("There were errors").isEmpty()) << texts.join('\n').toStdString();
    const QStringList closing = texts.filter("left undone");
    ASSERT_EQ(closing.size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(closing[0].contains("other photos than the ones of the same name"));
    for (const char* name : { "src/a.jpg", "src/c.jpg", "src/d.jpg" })
        EXPECT_TRUE(closing[0].contains(tree.path(name))) << name;
    EXPECT_FALSE(closing[0].contains(tree.path("src/b.jpg")));
}

// Blocks without the line, as older versions wrote them, act on the photo of the name as before.
TEST_F(IdentityReplayTest, AFileWithoutIdentitiesReplaysAsBefore)
{
    tree.write("src/a.jpg", "A here");
    batch({ "RSR", "a.jpg", "CS", "a.jpg", "Ann\\a.jpg", "NS", "a.jpg", "a(#1#).jpg" });
    EXPECT_TRUE(run());
    EXPECT_EQ(results(), QStringList({ "ok", "ok", "ok" }));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Ann/a.jpg")), "A hereR");
    EXPECT_EQ(TempTree::read(tree.path("src/a(#1#).jpg")), "A hereR");
}

// A copy that fails for any reason leaves the photo untagged, listed with the failure.
TEST_F(IdentityReplayTest, APhotoWhoseCopyFailedIsNotRenamed)
{
    tree.write("src/a.jpg", "A");
    tree.write("tgt/Ann/a.jpg", "another child's photo");
    tree.write("src/b.jpg", "B");
    batch({ "CS", "a.jpg", "Ann\\a.jpg", "NS", "a.jpg", "a(#1#).jpg", "CS", "b.jpg", "Ann\\b.jpg", "NS", "b.jpg",
        "b(#1#).jpg" });
    EXPECT_FALSE(run());
    EXPECT_EQ(results(), QStringList({ kOutcomeTaken, kOutcomeCopyFailed, "ok", "ok" }));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/b(#1#).jpg")));
    EXPECT_EQ(seams.presenter.texts().filter("There were errors").size(), 1);
    const QStringList closing = seams.presenter.texts().filter("left undone");
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(closing[0].contains("not renamed because a copy of them failed here:\n" + tree.path("src/a.jpg")));
}

// A DTF removes the copy only when it is this PC's copy of the photo the block names, and that photo
// is here to tell.
TEST_F(IdentityReplayTest, ADeleteOfACopyLeavesADifferentFile)
{
    tree.write("src/a.jpg", "A");
    tree.write("tgt/Ann/a.jpg", "another child's photo");
    tree.write("src/b.jpg", "B");
    tree.write("tgt/Ann/b.jpg", "B");
    tree.write("tgt/Ann/c.jpg", "C resized");
    tree.write("tgt/Ann/d.jpg", "D resized");
    // An older build named the copy itself.
    batch({ idLine("A"), "DTF", "Ann\\a.jpg", idLine("B"), "DTF", "Ann\\b.jpg", idLine("C"), "DTF", "Ann\\c.jpg",
        idLine("D resized"), "DTF", "Ann\\d.jpg" });
    EXPECT_FALSE(run());
    EXPECT_EQ(results(), QStringList({ kOutcomeCopyKept, "ok", kOutcomeCopyKept, "ok" }));
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Ann/d.jpg")));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Ann/c.jpg")), "C resized");
    const QStringList closing = seams.presenter.texts().filter("left undone");
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(closing[0].contains(tree.path("tgt/Ann/a.jpg") + ": not this computer's copy"));
    EXPECT_TRUE(closing[0].contains(tree.path("tgt/Ann/c.jpg") + ": the photo it was made from is not"));
    EXPECT_EQ(TempTree::read(tree.path("tgt/Ann/a.jpg")), "another child's photo");
    EXPECT_FALSE(QFileInfo::exists(tree.path("tgt/Ann/b.jpg")));
}

// A block cut short never takes the next block's line as an argument; a copy cut short is a copy
// that failed, so its photo keeps its name.
TEST_F(IdentityReplayTest, ALineAfterABlockCutShortIsNoArgument)
{
    tree.write("src/a.jpg", "A");
    batch({ "CS", "a.jpg", idLine("A"), "NS", "a.jpg", "a(#1#).jpg" });
    EXPECT_FALSE(run());
    EXPECT_EQ(results(), QStringList({ kOutcomeIncomplete, kOutcomeCopyFailed }));
    EXPECT_TRUE(QFileInfo::exists(tree.path("src/a.jpg")));
    EXPECT_EQ(QDir(tree.path("tgt")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The not-found list tells this photo filed here already from another photo of its name filed here,
// also for an undo's rename, which names the photo by its tagged name.
TEST_F(IdentityReplayTest, TheNotFoundListGoesByIdentity)
{
    tree.write("src/P(#3#).jpg", "this PC's own P");
    tree.write("src/Q(#3#).jpg", "Q");
    tree.write("src/T(#3#).jpg", "TR"); // turned and filed here as there
    host.families = { { 3, "Mia Brown" } };
    batch({ idLine("their P"), "CS", "P.jpg", "Ann\\P.jpg", idLine("Q"), "NS", "Q(#5#).jpg", "Q.jpg", idLine("T"),
        "RSR", "T.jpg", idLine("TR"), "CS", "T.jpg", "Mia Brown\\T.jpg", idLine("TR"), "NS", "T.jpg", "T(#3#).jpg" });
    EXPECT_TRUE(run());
    const QStringList box = seams.presenter.texts().filter("Some source files were not found");
    ASSERT_EQ(box.size(), 1);
    EXPECT_TRUE(box[0].contains("\nP.jpg: another photo of that name is filed here; the batchfile files it to Ann"))
        << box[0].toStdString();
    EXPECT_TRUE(box[0].contains("\nQ(#5#).jpg: on this computer filed to Mia Brown")) << box[0].toStdString();
    // The turn done here already is this photo, not another of its name.
    EXPECT_TRUE(box[0].contains("\nT.jpg: on this computer filed to Mia Brown")) << box[0].toStdString();
    EXPECT_FALSE(box[0].contains("T.jpg: another photo")) << box[0].toStdString();
}

// The errors message promises the processed copy only when a program opened it.
TEST_F(IdentityReplayTest, TheErrorsMessageSaysWhenNothingCouldOpenTheCopy)
{
    tree.write("src/a.jpg", "A");
    ops.failOn = { "copy" };
    for (const bool opens : { true, false }) {
        seams.presenter.requests.clear();
        seams.shell.result = opens;
        batch({ "CS", "a.jpg", "Ann\\a.jpg", "NS", "a.jpg", "a(#1#).jpg" });
        EXPECT_FALSE(run());
        const QStringList texts = seams.presenter.texts();
        const QStringList box = texts.filter("There were errors");
        ASSERT_EQ(box.size(), 1) << texts.join('\n').toStdString();
        EXPECT_EQ(box[0].contains("which will be opened in a moment"), opens);
        EXPECT_EQ(box[0].contains("No program could open it here; open it with a text editor:\n"
                      + tree.path("data/Batchfiles Done/2603141000" + kName)),
            !opens);
        EXPECT_EQ(texts.size(), 3); // the question, this message and the one naming the photo left untagged
    }
}
