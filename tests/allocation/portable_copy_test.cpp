#include "../storage/exchange_fixture.h"
#include "allocation/photo_actions.h"
#include "plan_fixture.h"
#include "allocation/save_plan.h"
#include "foundation/path_helpers.h"
#include "save_fixture.h"
#include "storage/batch_file.h"
#include "storage/batch_replay.h"
#include "storage/exchange_portable.h"
#include "storage/portable_copy.h"

#include <QDir>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Yes to every question, the default to every other box; keeps what was shown.
class YesPresenter : public MessagePresenter {
public:
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        texts << request.text;
        if (request.icon == MsgIcon::Question)
            return MsgAnswer::Yes;
        return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
    }
    QStringList texts;
};

// A portable copy (its data folder seen from the main PC as PortableCopyXfrDir) and a main PC, each
// with its own data folder, source and target folders and the family Ann Smith.
class PortableRoundTrip : public ExchangeTest {
protected:
    struct Pc {
        QString data, src, tgt;
    };
    Pc setUpPc(const QString& folder, const QString& pcName, const QString& extra)
    {
        resetStorageGlobals();
        usePc(folder);
        makeSchemaDatabase(dbPath(),
            QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName) VALUES (1, 'Ann', 'Smith');"));
        Pc pc { GetAppDataDir(), tree.mkdir(folder + QStringLiteral("/src")),
            tree.mkdir(folder + QStringLiteral("/tgt")) };
        writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nSrcDir=%2\r\nTgtDir=%3\r\nCreateBatchs=1\r\n")
                          .arg(pcName, pc.src, pc.tgt)
            + extra);
        return pc;
    }
};

// The portable copy sorts a photo of a subfolder and one of the top of its source folder to Ann
// Smith; the main PC, holding the same card or not even the subfolder, imports them and replays the
// batch file. Each photo ends tagged once at the path the portable copy had it, copied once, and no
// untagged copy is left, also from an older portable copy that moved every photo to the top.
TEST_F(PortableRoundTrip, EachPhotoIsSortedOnceAtItsOwnPath)
{
    CloseDatabase();
    const struct {
        bool mainHoldsTheCard;
        bool flatLikeAnOlderCopy;
    } cases[] = { { true, false }, { false, false }, { true, true }, { false, true } };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("holds the card %1, flat %2")
                         .arg(c.mainHoldsTheCard)
                         .arg(c.flatLikeAnOlderCopy)
                         .toStdString());
        const QString at = QStringLiteral("case%1/").arg(n++);
        const QByteArray sub = "the child in cam1", top = "the child at the top";

        const Pc laptop = setUpPc(at + QStringLiteral("laptop"), QStringLiteral("laptop"),
            QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString subPhoto = write(laptop.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
        const QString topPhoto = write(laptop.src + QStringLiteral("/IMG_0200.jpg"), top);
        SetBatchfileName(false);
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(s.PortableCopy);
        const QString allocated = s.PortCopyOrigCopyDir;
        EXPECT_EQ(allocated, laptop.data + QStringLiteral("/Allocated")); // against the data folder
        ASSERT_TRUE(lib_MakePath(allocated));
        SavePlan plan(s, { savePhoto(1, subPhoto), savePhoto(2, topPhoto) }, { { 1, QStringLiteral("Ann Smith") } });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 2);
        ASSERT_EQ(files(allocated),
            (QStringList { QStringLiteral("IMG_0200.jpg=") + top, QStringLiteral("cam1/IMG_0101.jpg=") + sub }));
        if (c.flatLikeAnOlderCopy) {
            ASSERT_TRUE(QFile::rename(allocated + QStringLiteral("/cam1/IMG_0101.jpg"), allocated + "/IMG_0101.jpg"));
            ASSERT_TRUE(QDir(allocated + QStringLiteral("/cam1")).removeRecursively());
        }

        const Pc main = setUpPc(at + QStringLiteral("main"), QStringLiteral("main"),
            QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
        if (c.mainHoldsTheCard) {
            write(main.src + QStringLiteral("/cam1/IMG_0101.jpg"), sub);
            write(main.src + QStringLiteral("/IMG_0200.jpg"), top);
        }
        OpenDatabase();
        SetBatchfileName(false);
        YesPresenter yes;
        ScopedSeam<MessagePresenter> usePresenter(&yes);
        host.onRefresh = [] { ProcessBatchfiles(); };
        EXPECT_TRUE(ImportFromPortableCopy(host).ran);
        CloseDatabase();

        EXPECT_TRUE(yes.texts.contains(QStringLiteral("Import files from ") + allocated + QStringLiteral("  to  ")
            + main.src + QStringLiteral("?")))
            << yes.texts.join(QStringLiteral("\n--\n")).toStdString();
        EXPECT_EQ(files(main.src),
            (QStringList {
                QStringLiteral("IMG_0200(#1#).jpg=") + top, QStringLiteral("cam1/IMG_0101(#1#).jpg=") + sub }));
        EXPECT_EQ(files(main.tgt),
            (QStringList {
                QStringLiteral("Ann Smith/IMG_0101.jpg=") + sub, QStringLiteral("Ann Smith/IMG_0200.jpg=") + top }));
        EXPECT_TRUE(files(allocated).isEmpty());
    }
}

// The portable copy turns a photo and saves it to Ann Smith, kept private; the main PC holds the
// photo unturned, or not at all. The photo ends turned and tagged once, with one copy, and no "(n)".
TEST_F(PortableRoundTrip, ATurnedPhotoIsSortedOnceTurned)
{
    CloseDatabase();
    int n = 0;
    for (const bool mainHoldsTheCard : { true, false }) {
        SCOPED_TRACE(mainHoldsTheCard ? "holds the card" : "lacks the folder");
        const QString at = QStringLiteral("turn%1/").arg(n++);
        const Pc laptop = setUpPc(at + QStringLiteral("laptop"), QStringLiteral("laptop"),
            QStringLiteral("PortCopyOrigCopyDir=Allocated\r\n"));
        writeAdmin(QStringLiteral("[Settings]\r\n"));
        const QString photo = writeJpeg(laptop.src + QStringLiteral("/cam1/ROT2.jpg"), 64, 48);
        const QByteArray before = TempTree::read(photo);
        SetBatchfileName(false);
        ASSERT_TRUE(rotateSourcePhoto(photo, true));
        const QByteArray turned = TempTree::read(photo);
        ASSERT_NE(turned, before);
        SaveSettings s = readSaveSettings();
        ASSERT_TRUE(lib_MakePath(s.PortCopyOrigCopyDir));
        SavePlan plan(s, { savePhoto(1, photo) }, { { 1, QStringLiteral("Ann Smith") }, kPrivacy });
        ASSERT_EQ(plan.execute(nullptr, {}).saved, 1);

        const Pc main = setUpPc(at + QStringLiteral("main"), QStringLiteral("main"),
            QStringLiteral("PortableCopyXfrDir=%1\r\n").arg(laptop.data));
        if (mainHoldsTheCard)
            write(main.src + QStringLiteral("/cam1/ROT2.jpg"), before);
        OpenDatabase();
        SetBatchfileName(false);
        YesPresenter yes;
        ScopedSeam<MessagePresenter> usePresenter(&yes);
        host.onRefresh = [] { ProcessBatchfiles(); };
        EXPECT_TRUE(ImportFromPortableCopy(host).ran);
        CloseDatabase();

        EXPECT_EQ(files(main.src), QStringList { QStringLiteral("cam1/ROT2(#1#P#).jpg=") + turned })
            << yes.texts.join(QStringLiteral("\n--\n")).toStdString();
        EXPECT_EQ(files(main.tgt), QStringList { QStringLiteral("Ann Smith/ROT2.jpg=") + turned });
        EXPECT_TRUE(yes.texts.filter(QStringLiteral("left undone")).isEmpty());
        EXPECT_TRUE(yes.texts.filter(QStringLiteral("There were errors")).isEmpty());
    }
}

TEST(PortableCopyPaths, TheSaveKeepsThePathBelowTheSourceFolder)
{
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src", "/p/src/cam1/day 2", "a.jpg"), "/d/Alloc/cam1/day 2/a.jpg");
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src/", "/p/src", "a.jpg"), "/d/Alloc/a.jpg");
    EXPECT_EQ(portableAllocatedPath("/d/Alloc", "/p/src", "/p/other", "a.jpg"), "/d/Alloc/a.jpg");
    EXPECT_EQ(portableAllocatedDir("Alloc", "/d"), "/d/Alloc");
    EXPECT_EQ(portableAllocatedDir(" ../PAlloc ", "/d/data"), "/d/PAlloc");
    EXPECT_EQ(portableAllocatedDir("/abs/Alloc", "/d"), "/abs/Alloc");
    EXPECT_EQ(portableAllocatedDir("  ", "/d"), "");
}

} // namespace
} // namespace qv::test
