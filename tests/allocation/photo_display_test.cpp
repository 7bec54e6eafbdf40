/*
 * Checks what is shown about a photo: preview size, shortened path, new-day beep, allocation rate
 * and date. The tests call plain functions with fixed inputs, so no window or font is needed. Only
 * the date test changes shared state, Qt's default locale, and puts it back.
 */
#include "allocation/photo_display.h"
#include "allocation/source_scan.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace qv {
namespace {

OleDate at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return oleFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

TEST(PhotoDisplay, PreviewFitsTheBoxByTheLongerSide)
{
    // The longer side alone sets the scale and fractions are cut: 2000 * 4000 / 3000 gives 2666. A
    // square thus comes out 5000 high, above the box's 4000.
    struct Case {
        QSize picture;
        QSize want;
    } cases[] = {
        { { 2000, 3000 }, { 2666, 4000 } }, // portrait: the box's height
        { { 3000, 2000 }, { 5000, 3333 } }, // landscape: the box's width
        { { 1000, 1000 }, { 5000, 5000 } }, // square counts as landscape
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitPreviewSize(c.picture, 5000, 4000), c.want) << c.picture.width() << "x" << c.picture.height();
}

TEST(PhotoDisplay, PathLabelDropsCharactersAtTheFrontUntilItFits)
{
    // At ten units a character, a width of 100 keeps the last 10 of 13.
    const auto tenEach = [](const QString& t) { return int(t.size()) * 10; };
    EXPECT_EQ(fitPathText("/photos/a.jpg", 200, tenEach), "/photos/a.jpg");
    EXPECT_EQ(fitPathText("/photos/a.jpg", 100, tenEach), "otos/a.jpg");
    EXPECT_EQ(fitPathText("", 100, tenEach), "");
}

TEST(PhotoDisplay, BeepsAtANewDayOrSessionInTheOrderShown)
{
    const double morning = 0.5, afternoon = 17.0 / 24;
    const OleDate a = at(2026, 3, 2, 9, 0), b = at(2026, 3, 2, 9, 30), c = at(2026, 3, 2, 15, 0);
    OleDate last = at(2026, 2, 27, 9, 0);
    qint16 lastSession = photoSession(last, morning, afternoon);
    QString beeps;
    // Each photo is compared with the one shown before it, so going back from c (0.625, between
    // the limits) to b (below 0.5) beeps again.
    for (OleDate shown : { a, b, c, b, b }) {
        const qint16 session = photoSession(shown, morning, afternoon);
        beeps += isNewDayOrSession(last, lastSession, shown, session) ? 'Y' : 'n';
        last = shown;
        lastSession = session;
    }
    EXPECT_EQ(beeps, "YnYYn");
}

TEST(PhotoDisplay, AllocationRate)
{
    EXPECT_EQ(allocStatsText(3, false, 0, 0, 10), "0 pictures allocated in 0m 00s");
    // 75 s a file times 40 left is 3000 s, or 50m.
    EXPECT_EQ(allocStatsText(3, false, 1, 75, 40), "1 picture allocated in 1m 15s = 75s per file (50m to go)");
    EXPECT_EQ(allocStatsText(1, false, 1, 75, 40), "1 picture allocated in 1m 15s = 75s per file");
    EXPECT_EQ(allocStatsText(2, false, 2, 3725, 2), " (1h 2m to go)");
    EXPECT_EQ(allocStatsText(3, true, 1, 75, 40), "");
    EXPECT_EQ(allocStatsText(4, false, 1, 75, 40), "");
}

TEST(PhotoDisplay, DateInTheUsersLanguage)
{
    // The default locale is process-wide; EXPECT goes on after a mismatch, so the restore is still
    // reached.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(photoDateText(at(2026, 3, 2, 9, 5)), "Mon 02-Mar-26 - 09:05");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(photoDateText(at(2026, 3, 2, 17, 45)), "Mo. 02-März-26 - 17:45");
    QLocale::setDefault(saved);
}

} // namespace
} // namespace qv
