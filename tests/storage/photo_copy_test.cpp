/*
 * Runs the resizing photo copy, its code tables and JPEG rotation against real files in a
 * temporary tree. Pictures are written and read back with FreeImage, so size and format are judged
 * from what is on disk and not from the copier's own result. The fixture puts a fake message
 * presenter in place: a test queues the answers before the call and reads the recorded questions
 * after it. Sources are aged before copying, because the copy's write time is compared with
 * theirs.
 */
#include "fakes.h"
#include "file_size_limit.h"
#include "foundation/file_operations.h"
#include "foundation/globals.h"
#include "storage/photo_copy.h"
#include "temp_tree.h"

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeSeams;
using qv::test::TempTree;

namespace {

// Makes a test picture and returns its path, so that a call can stand where the path is needed.
// The folder must exist already. FreeImage_SetPixelColor writes to 16, 24 and 32-bit bitmaps only,
// so an 8-bit picture stays blank; the tests look just at its size and format.
QString writePicture(const QString& path, int w, int h, FREE_IMAGE_FORMAT fif = FIF_JPEG, int bpp = 24)
{
    FIBITMAP* bmp = FreeImage_Allocate(w, h, bpp);
    RGBQUAD c { 40, 120, 200, 255 };
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; ++x)
            FreeImage_SetPixelColor(bmp, x, y, &c);
    // The quality flag means something to the JPEG writer only; other formats get 0, their
    // default.
    FreeImage_Save(fif, bmp, QFile::encodeName(path).constData(), fif == FIF_JPEG ? JPEG_QUALITYSUPERB : 0);
    FreeImage_Unload(bmp);
    return path;
}

struct Dim {
    int w = 0, h = 0;
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
};

// A file that cannot be decoded gives 0 x 0, so the caller's size comparison fails instead of the
// test crashing on a null bitmap.
Dim readPicture(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    Dim d;
    // The format comes from the file's leading bytes, not its extension, so a GIF re-encoded as
    // JPEG under a .gif name would be noticed.
    d.fif = FreeImage_GetFileType(name.constData(), 0);
    FIBITMAP* bmp = FreeImage_Load(d.fif, name.constData(), 0);
    if (bmp) {
        d.w = int(FreeImage_GetWidth(bmp));
        d.h = int(FreeImage_GetHeight(bmp));
        FreeImage_Unload(bmp);
    }
    return d;
}

// A last-write time well away from now, so that a copy that did not carry it shows.
constexpr int64_t kOldWrite = 1'500'000'000LL * 1'000'000'000LL;

// Call this after the last write to the file, since another write would set its time to now again.
void ageFile(const QString& path)
{
    FileTimes t;
    t.LastAccessTime = kOldWrite;
    t.LastWriteTime = kOldWrite;
    lib_SetFileTimes(path, t);
}

int64_t writeTime(const QString& path)
{
    FileTimes t;
    lib_GetFileTimes(path, t);
    return t.LastWriteTime;
}

// The test framework builds a new fixture for each test, so recorded questions, queued answers and
// files do not carry over. The globals would, hence the reset.
class PhotoCopy : public ::testing::Test {
protected:
    void SetUp() override { resetFoundationGlobals(); }
    FakeSeams fakes;
    TempTree tree;
};

} // namespace

TEST(PhotoCopyCodes, SizeAndQualityTables)
{
    // Code 0 means no size limit. Codes outside 0 to 5 are not rejected but act like 5, as 9 and
    // -1 show.
    const std::pair<qint16, int> sizes[]
        = { { 0, 0 }, { 1, 320 }, { 2, 640 }, { 3, 1024 }, { 4, 1536 }, { 5, 2048 }, { 9, 2048 }, { -1, 2048 } };
    for (const auto& [code, side] : sizes)
        EXPECT_EQ(maxDimension(code), side) << code;

    // Each step from 1 to 5 halves the flag, from 0x800 down to 0x80. Unknown codes again fall to
    // the value of 5.
    const std::pair<qint16, int> flags[]
        = { { 0, 0 }, { 1, 0x800 }, { 2, 0x400 }, { 3, 0x200 }, { 4, 0x100 }, { 5, 0x80 }, { 9, 0x80 }, { -1, 0x80 } };
    for (const auto& [code, flag] : flags)
        EXPECT_EQ(qualityFlags(code), flag) << code;
}

TEST(PhotoCopyCodes, ScaledSizeKeepsShapeRoundingHalvesToEven)
{
    struct Case {
        int w, h, side, ew, eh;
    };
    // The longer side becomes the limit and the other is multiplied by limit / longer side: 3000 *
    // 640 / 4000 = 480. The 2.5 row is the one that tells rounding to even from rounding halves
    // up, since 1.5 gives 2 either way.
    const Case cases[] = {
        { 4000, 3000, 640, 640, 480 }, // landscape
        { 3000, 4000, 640, 480, 640 }, // portrait
        { 1000, 1000, 320, 320, 320 }, // square
        { 200, 100, 320, 320, 160 }, // a small picture is enlarged
        { 1280, 5, 320, 320, 1 }, // 1.25 rounds down
        { 1280, 6, 320, 320, 2 }, // 1.5 rounds to even
        { 1280, 10, 320, 320, 2 }, // 2.5 rounds to even
        { 6, 1280, 320, 2, 320 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaledSize(c.w, c.h, c.side), QSize(c.ew, c.eh)) << c.w << "x" << c.h;
}

TEST_F(PhotoCopy, ResizedCopyHasTheSizeFormatAndSourceTimes)
{
    struct Case {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        int w, h;
        qint16 size, quality;
        int ew, eh;
    };
    // Size code 1 limits the longer side to 320 and code 2 to 640. For shot.png that gives 600 *
    // 640 / 900 = 426.67, rounded to 427.
    const Case cases[] = {
        { "land.jpg", FIF_JPEG, 4000, 3000, 2, 4, 640, 480 },
        { "tall.jpg", FIF_JPEG, 1200, 1600, 1, 4, 240, 320 },
        { "small.jpg", FIF_JPEG, 200, 100, 1, 3, 320, 160 },
        { "same.jpg", FIF_JPEG, 300, 200, 0, 3, 300, 200 }, // quality only: re-encoded, not scaled
        { "anim.gif", FIF_GIF, 400, 300, 1, 4, 320, 240 }, // GIF stays GIF after the 24-bit rescale
        { "shot.png", FIF_PNG, 900, 600, 2, 1, 640, 427 },
    };
    for (const Case& c : cases) {
        // GIF stores palette pictures of at most 8 bits, so it cannot be saved from a 24-bit
        // bitmap.
        const QString src = writePicture(tree.path(c.name), c.w, c.h, c.fif, c.fif == FIF_GIF ? 8 : 24);
        ageFile(src);
        const QByteArray before = TempTree::read(src);
        const QString tgt = tree.path(QStringLiteral("family/") + c.name);
        tree.mkdir("family");
        // A failure ends the test here, because every check below reads the copy.
        ASSERT_EQ(CopyFileResized(src, tgt, c.size, c.quality), CopyResult::Copied) << c.name;
        const Dim d = readPicture(tgt);
        EXPECT_EQ(d.fif, c.fif) << c.name;
        EXPECT_EQ(QSize(d.w, d.h), QSize(c.ew, c.eh)) << c.name;
        EXPECT_EQ(writeTime(tgt), kOldWrite) << c.name;
        EXPECT_EQ(TempTree::read(src), before) << c.name;
        // Nothing is left beside the copy or under the fixed temporary name in the shared folder.
        EXPECT_EQ(QDir(tree.path("family")).entryList(QDir::Files | QDir::Hidden).size(), int(&c - cases) + 1);
        EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QStringLiteral("QVtemp.") + QFileInfo(src).suffix())));
    }
    EXPECT_TRUE(fakes.presenter.requests.empty());
    EXPECT_FALSE(gblnCancelJob);
}

TEST_F(PhotoCopy, ReducedJpegLoadStillGivesTheFullTargetSize)
{
    // 4000 / 1024 would allow a 1/2 decode only; 2048 allows none; 320 allows 1/8.
    const QString src = writePicture(tree.path("big.jpg"), 4000, 3000);
    // A decoder may hand back the JPEG already reduced, 2000 x 1500 at 1/2 or 500 x 375 at 1/8.
    // The copy must still be scaled from there to the exact target, or those sizes would show up
    // here.
    for (const auto& [code, w, h] : { std::tuple { qint16(3), 1024, 768 }, std::tuple { qint16(5), 2048, 1536 },
             std::tuple { qint16(1), 320, 240 } }) {
        const QString tgt = tree.path(QStringLiteral("out%1.jpg").arg(code));
        ASSERT_EQ(CopyFileResized(src, tgt, code, 4), CopyResult::Copied);
        const Dim d = readPicture(tgt);
        EXPECT_EQ(QSize(d.w, d.h), QSize(w, h));
    }
}

TEST_F(PhotoCopy, PlainCopyIsByteForByteWithTimesAndReplacesTheTarget)
{
    const QString src = tree.write("a.jpg", "not even a picture");
    ageFile(src);
    const QString tgt = tree.write("fam/a.jpg", "older copy");
    // Size and quality both 0 select the plain copy, which never decodes: this source is text and
    // would fail as a picture. Size 0 with a quality set re-encodes instead.
    EXPECT_EQ(CopyFileResized(src, tgt, 0, 0), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(tgt), QByteArray("not even a picture"));
    EXPECT_EQ(writeTime(tgt), kOldWrite);
}

TEST_F(PhotoCopy, VideoIsCopiedUnchangedInsteadOfAsking)
{
    // The literal is split because the f of ftyp is a hex digit and would be read as part of \x18.
    // The length is given because the data starts with zero bytes, where a plain C string would
    // end.
    QByteArray movie("\x00\x00\x00\x18"
                     "ftypmp42",
        12);
    movie += QByteArray(5000, '\x7f');
    const QString src = tree.write("clip.mp4", movie);
    ageFile(src);
    const QString tgt = tree.path("fam/clip.mp4");
    tree.mkdir("fam");
    // These codes would resize a picture; for a video they are ignored, and no question is put to
    // the user.
    EXPECT_EQ(CopyFileResized(src, tgt, 3, 4), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(tgt), movie);
    EXPECT_EQ(writeTime(tgt), kOldWrite);
    EXPECT_TRUE(fakes.presenter.requests.empty());
}

TEST_F(PhotoCopy, FailuresAskWhetherToCancelAndTellTheOutcomesApart)
{
    // The JPEG signature is there but no image follows, so the file is recognised by type and then
    // fails to decode.
    const QString broken = tree.write("broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 truncated", 15));
    const QString good = writePicture(tree.path("good.jpg"), 640, 480);
    const QString nowhere = tree.path("missing-folder/x.jpg");
    struct Case {
        const char* what;
        QString source, target;
        qint16 size, quality;
        QString text;
    };
    // Only the unreadable picture has a fixed reason in its message. An empty text marks the plain
    // copy, whose reason is not fixed here, so just the start of its message is compared.
    const Case cases[] = {
        { "unreadable picture", broken, tree.path("b.jpg"), 2, 4,
            "Failed to load/copy " + broken + ".\r\nErr: Invalid picture\r\nDo you wish to cancel?" },
        { "target cannot be written", good, nowhere, 2, 4,
            "Failed to load/copy " + good + ".\r\nDo you wish to cancel?" },
        { "target over the source", good, good, 2, 4, "Failed to load/copy " + good + ".\r\nDo you wish to cancel?" },
        { "plain copy fails", good, nowhere, 0, 0, {} },
    };
    for (const Case& c : cases) {
        const QByteArray before = TempTree::read(c.source);
        for (const MsgAnswer answer : { MsgAnswer::No, MsgAnswer::Yes }) {
            // The previous round may have ended with Yes, which leaves the flag set, so flag,
            // questions and answers all start afresh for each answer.
            gblnCancelJob = false;
            fakes.presenter.requests.clear();
            fakes.presenter.answers = { answer };
            const CopyResult r = CopyFileResized(c.source, c.target, c.size, c.quality);
            EXPECT_EQ(r, answer == MsgAnswer::Yes ? CopyResult::Cancelled : CopyResult::SkippedAfterFailure) << c.what;
            EXPECT_EQ(gblnCancelJob, answer == MsgAnswer::Yes) << c.what;
            ASSERT_EQ(fakes.presenter.requests.size(), 1u) << c.what;
            const MsgBoxRequest& q = fakes.presenter.requests.front();
            // Yes is the default and the question counts down from 5 seconds, so a job left
            // unattended is cancelled rather than continued.
            EXPECT_EQ(q.defaultAnswer, MsgAnswer::Yes) << c.what;
            EXPECT_EQ(q.countdownSeconds, 5) << c.what;
            if (!c.text.isEmpty()) {
                EXPECT_EQ(q.text, c.text) << c.what;
            } else {
                EXPECT_TRUE(q.text.startsWith("Failed to copy " + c.source + ".\r\nErr: ")) << q.text.toStdString();
            }
            EXPECT_EQ(TempTree::read(c.source), before) << c.what;
            // When the target is the source, the file must still exist; the byte comparison above
            // covers that case.
            if (c.target != c.source) {
                EXPECT_FALSE(QFileInfo::exists(c.target)) << c.what;
            }
        }
    }
}

TEST_F(PhotoCopy, UnansweredQuestionCancels)
{
    const QString broken = tree.write("broken.jpg", QByteArray("\xFF\xD8\xFF garbage", 11));
    // No answer is queued, so the presenter falls back on the question's default, which is Yes.
    EXPECT_EQ(CopyFileResized(broken, tree.path("t.jpg"), 1, 1), CopyResult::Cancelled); // the default answers
    EXPECT_TRUE(gblnCancelJob);
}

TEST_F(PhotoCopy, FailedResizeLeavesAnOldTargetWhole)
{
    const QString broken = tree.write("broken.jpg", QByteArray("\xFF\xD8\xFF garbage", 11));
    const QString tgt = tree.write("fam/broken.jpg", "the earlier copy");
    fakes.presenter.answers = { MsgAnswer::No };
    EXPECT_EQ(CopyFileResized(broken, tgt, 2, 2), CopyResult::SkippedAfterFailure);
    // The old copy may be replaced only once the new one is complete; opening the target for
    // writing first would have emptied it.
    EXPECT_EQ(TempTree::read(tgt), QByteArray("the earlier copy"));
}

TEST_F(PhotoCopy, ACopyCutShortByAFullDiskIsAFailure)
{
    const QString src = writePicture(tree.path("big.jpg"), 1600, 1200);
    // Copies once without a limit to learn the finished length. The same source and codes give the
    // same length again, so a limit 100 bytes below it is reached at the very end of the write.
    ASSERT_TRUE(PhotoCopier(src).copyTo(tree.path("whole.jpg"), 2, 4));
    const qint64 whole = QFileInfo(tree.path("whole.jpg")).size();
    const QString tgt = tree.write("fam/big.jpg", "the earlier copy");
    fakes.presenter.answers = { MsgAnswer::No, MsgAnswer::No };
    {
        // The disk fills within the last buffer, which only the close writes out.
        qv::test::ScopedFileSizeLimit fullDisk(whole - 100);
        EXPECT_EQ(CopyFileResized(src, tgt, 2, 4), CopyResult::SkippedAfterFailure);
        QString why;
        // Here no earlier file exists, so a partly written one would stay behind as a new photo
        // unless the copier removes it.
        EXPECT_FALSE(PhotoCopier(src).copyTo(tree.path("fam/new.jpg"), 2, 4, &why));
    }
    EXPECT_EQ(TempTree::read(tgt), QByteArray("the earlier copy"));
    EXPECT_FALSE(QFileInfo::exists(tree.path("fam/new.jpg")));
    // The exact listing also shows that no temporary file was left beside the target.
    EXPECT_EQ(QDir(tree.path("fam")).entryList(QDir::Files), QStringList { "big.jpg" });
    // The limit ended with the block above, and the same copy now goes through: the failure left
    // nothing that blocks a retry.
    EXPECT_EQ(CopyFileResized(src, tgt, 2, 4), CopyResult::Copied);
    EXPECT_EQ(readPicture(tgt).w, 640);
}

TEST_F(PhotoCopy, RotationTurnsThePhotoAndKeepsItsTime)
{
    const QString photo = writePicture(tree.path("r.jpg"), 64, 32);
    ageFile(photo);
    EXPECT_TRUE(RotateJpegFile(photo, true));
    EXPECT_EQ(QSize(readPicture(photo).w, readPicture(photo).h), QSize(32, 64));
    EXPECT_TRUE(RotateJpegFile(photo, false));
    EXPECT_EQ(QSize(readPicture(photo).w, readPicture(photo).h), QSize(64, 32));
    // Checked after both turns: if either one had stamped the current time, it would show here.
    EXPECT_EQ(writeTime(photo), kOldWrite);

    const QString notJpeg = tree.write("n.jpg", "plain text");
    // A file that is not a JPEG is refused with its bytes untouched, and a missing one gives false
    // as well.
    EXPECT_FALSE(RotateJpegFile(notJpeg, true));
    EXPECT_EQ(TempTree::read(notJpeg), QByteArray("plain text"));
    EXPECT_FALSE(RotateJpegFile(tree.path("gone.jpg"), false));
}
