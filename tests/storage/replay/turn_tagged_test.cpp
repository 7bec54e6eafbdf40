#include "batch_fakes.h"
#include "fakes.h"
#include "foundation/globals.h"
#include "storage/batch/file.h"
#include "storage/batch/identity.h"
#include "storage/local/store.h"
#include "storage/replay/replay.h"
#include "temp_tree.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

using namespace qv;
using namespace qv::test;

namespace {

// Another PC turned a photo it held untagged (its own filing undone); this PC filed the same photo
// to a family of its own, so it holds it under a tagged name. The turn turns that photo, found by
// the identity its block names in the folder the block names, and only when no other file there
// is that photo too.
TEST(TurnOfAPhotoFiledOtherwiseHere, TurnsThePhotoUnderItsTagWhenItIsCertainlyThatPhoto)
{
    const QByteArray photo = "the photo as the card had it";
    const struct {
        const char* name;
        std::map<QString, QByteArray> before; // in src/cam1
        std::map<QString, QByteArray> after;
        bool notFound;
    } cases[] = {
        { "filed here to Cara", { { "a(#3#).jpg", photo } }, { { "a(#3#).jpg", photo + "R" } }, false },
        { "another photo under the tag", { { "a(#3#).jpg", "another a.jpg" } }, { { "a(#3#).jpg", "another a.jpg" } },
            true },
        { "another name beside it", { { "ab(#3#).jpg", photo } }, { { "ab(#3#).jpg", photo } }, true },
        { "two files of the photo", { { "a(#3#).jpg", photo }, { "a(#1#).jpg", photo } },
            { { "a(#3#).jpg", photo }, { "a(#1#).jpg", photo } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gblnCancelJob = false;
        TempTree tree;
        FakeSeams seams;
        FsReplayOps ops;
        RecordingHost host;
        ReplaySettings s = replayFoldersIn(tree);
        for (const auto& [name, bytes] : c.before)
            tree.write("src/cam1/" + name, bytes);
        BatchFileWriter w;
        ASSERT_TRUE(w.open(s.dataDir + "/_Batchfile_260110090000_pcC.log", "/there/photos", "/there/families"));
        ASSERT_TRUE(w.add(BatchCode::RSR, { "/there/photos/cam1/a.jpg" }, identityOfBytes(photo)));
        w.close();
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No };
        runBatchReplay(s, ops, host);

        std::map<QString, QByteArray> after;
        for (const QString& name : QDir(tree.path("src/cam1")).entryList(QDir::Files))
            after[name] = TempTree::read(tree.path("src/cam1/" + name));
        EXPECT_EQ(after, c.after);
        const QString boxes = seams.presenter.texts().join("\n");
        EXPECT_EQ(boxes.contains("Some source files were not found"), c.notFound) << boxes.toStdString();
        LocalStore::closeAll();
    }
}

} // namespace
