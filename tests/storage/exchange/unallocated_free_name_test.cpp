#include "exchange_fixture.h"
#include "exif_jpeg.h"
#include "platform/jpeg_transform.h"
#include "storage/batch/identity.h"
#include "storage/replay/steps.h"
#include "storage/exchange/unallocated.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace qv;
using namespace qv::test;

namespace {

class UnallocFreeNameTest : public ExchangeTest {
protected:
    QString unalloc() const { return xfr + QStringLiteral("/Unallocated"); }
};

// This PC's photo went to another PC, which took it in under a free name (its own photo held the name)
// and sent it on unallocated; meanwhile one of the two turned it. Coming back under the free name, it
// is this PC's photo of the name before, a turn apart: here already, not taken in a second time.
TEST_F(UnallocFreeNameTest, AThisPcsPhotoBackUnderAFreeNameATurnApartIsHereAlready)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int x = 0; x < 64; x += 4)
        picture.setPixel(x, (x * 5) % 48, qRgb(240, 200, 10));
    const QByteArray photo = exifJpeg("2026:03:18 11:30:00", picture);
    for (const bool turnedHere : { true, false }) {
        SCOPED_TRACE(turnedHere ? "turned here" : "turned there");
        const QString home = src(current);
        const QString mine = write(home + QStringLiteral("/IMG_7.jpg"), photo);
        const QString back = write(unalloc() + QStringLiteral("/IMG_7 (2).jpg"), photo);
        ASSERT_EQ(jpegRotate90(turnedHere ? mine : back, true), JpegRotateResult::Rotated);
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, 0);
        EXPECT_EQ(QDir(home).entryList(QDir::Files), QStringList { QStringLiteral("IMG_7.jpg") });
        EXPECT_FALSE(QFileInfo::exists(back));
        EXPECT_TRUE(texts().last().contains(
            QStringLiteral("turned on one computer and not yet on the other (the batchfiles carry the turn):\r\nIMG_7.jpg")))
            << texts().last().toStdString();
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }
}

// A photo of the other PC under a free name, whose name before is held here by another photo, is taken
// in under its own name.
TEST_F(UnallocFreeNameTest, AnotherPhotoUnderAFreeNameIsTakenIn)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString home = src(current);
    write(home + QStringLiteral("/IMG_8.jpg"), exifJpeg("2026:03:18 11:40:00", picture));
    picture.setPixel(3, 3, qRgb(255, 255, 255));
    write(unalloc() + QStringLiteral("/IMG_8 (2).jpg"), exifJpeg("2026:03:18 12:00:00", picture));
    answer({ MsgAnswer::Yes });
    EXPECT_EQ(ImportUnallocated(host).count, 1);
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/IMG_8 (2).jpg")));
}

// The other PC sent a photo unallocated, then turned it and put it aside; the replay here of both found
// it not here. It comes in the transfer folder as it was before the turn: still the photo put aside
// there, so it stays where it is and is named, even where this PC's own photo holds its name.
TEST_F(UnallocFreeNameTest, APhotoTurnedThenPutAsideThereStaysInTheTransferFolder)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int x = 0; x < 64; x += 4)
        picture.setPixel(x, (x * 3) % 48, qRgb(250, 40, 10));
    const QByteArray photo = exifJpeg("2026:03:18 11:50:00", picture);
    const QString scratch = write(tree.path(QStringLiteral("scratch.jpg")), photo);
    ASSERT_EQ(jpegRotate90(scratch, true), JpegRotateResult::Rotated);
    const QByteArray turned = TempTree::read(scratch);
    const QString header
        = QStringLiteral("%1\r\n%2\r\nNumber of times processed: 1\r\n").arg(src(current), tgt(current));
    const QString done
        = GetAppDataDir() + QStringLiteral("/Batchfiles Done/2603161000_Batchfile_260316100000_pcB.log");
    for (const bool ownHere : { false, true }) {
        SCOPED_TRACE(ownHere ? "this PC's own photo of its name here" : "none of its name here");
        const QString outcome = ownHere ? QLatin1String(kOutcomeOtherPhoto) : QLatin1String(kOutcomeNotHere);
        write(done,
            (header + identityLine(identityOfBytes(photo)) + QStringLiteral("\r\nRSR\r\nIMG_2.jpg\r\nResults: ")
                + (ownHere ? QLatin1String(kOutcomeOtherPhoto) : QStringLiteral("source file not found"))
                + QStringLiteral("\r\n") + identityLine(identityOfBytes(turned))
                + QStringLiteral("\r\nMS\r\nIMG_2.jpg\r\nResults: ") + outcome + QStringLiteral("\r\n"))
                .toUtf8());
        if (ownHere)
            write(src(current, QStringLiteral("IMG_2.jpg")), "this PC's own IMG_2");
        const QString incoming = write(unalloc() + QStringLiteral("/IMG_2.jpg"), photo);
        answer({ MsgAnswer::Yes });
        EXPECT_EQ(ImportUnallocated(host).count, 0);
        EXPECT_TRUE(TempTree::read(incoming) == photo);
        EXPECT_FALSE(QFileInfo::exists(src(current, QStringLiteral("IMG_2 (2).jpg"))));
        EXPECT_TRUE(texts().last().contains(incoming + QStringLiteral(" (deleted or put aside on another computer)")))
            << texts().last().toStdString();
        QFile::remove(incoming);
        QDir(src(current)).removeRecursively();
        QDir().mkpath(src(current));
    }
}

} // namespace
