/*
 * Checks how tagged photos are published to a folder for a CD or for the web: which ones go, under
 * which folder and name, and what the user is asked. A test makes photos with a set file time,
 * writes settings and privacy flags, queues the answers and runs PrepCopyToCD or PrepWebUpload; it
 * then compares the target folder, the counts and the texts. The target folder is held in out and
 * reaches the code under test through configure, so a change to out needs a new configure. Answers
 * are queued in the order the boxes come.
 */
#include "storage/exchange/cd_web.h"

#include "exchange_fixture.h"
#include "storage/families/database.h"

#include <QFile>

using namespace qv;
using namespace qv::test;

namespace {

const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0, 0));

// Every test starts with family 12, which may go to both media, and family 34, which is kept off
// the CD but may go to the web; -1 stands for yes.
class PublishTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        out = tree.path(QStringLiteral("publish"));
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, NoCopyToCd, NoUploadToWeb) "
                                    "VALUES (12, 'Ann', 'Lee', 0, 0), (34, 'Bo', NULL, -1, 0)"));
        SetDbParam(QStringLiteral("PrivacyText"), QStringLiteral("Private"));
    }
    void configure(const char* medium, bool perFamily, const QString& minDate, const QString& maxDate)
    {
        const QString m = QLatin1String(medium);
        // The medium is the prefix of the setting names, so Cd gives CdTgtDir and CdMinDate. The
        // five values are put in by one arg call, which does not look for place markers inside a
        // value already inserted, such as a path.
        settings(current,
            QStringLiteral("%1TgtDir=%2\r\n%1TgtInclFam=%3\r\n%1MinDate=%4\r\n%1MaxDate=%5\r\n")
                .arg(m, out, perFamily ? QStringLiteral("True") : QStringLiteral("False"), minDate, maxDate));
    }
    void privacy(const char* medium, bool allow, bool copy)
    {
        SetDbParam(QLatin1String(medium) + QStringLiteral("AllowPriv"), allow ? -1 : 0);
        SetDbParam(QLatin1String(medium) + QStringLiteral("CopyPriv"), copy ? -1 : 0);
    }
    // Without content the file holds its own relative path, so photos differ unless a test wants
    // otherwise. Setting the time needs an open file, and ReadWrite keeps the content just
    // written. The date window goes by this time.
    QString photo(const QString& rel, const QDateTime& when, const QByteArray& content = {})
    {
        const QString p = write(src(current, rel), content.isEmpty() ? rel.toUtf8() : content);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        return p;
    }
    QStringList published() const
    {
        QStringList names;
        for (const QString& entry : files(out))
            names << entry.section(u'=', 0, 0);
        return names;
    }
    QString out;
};

// Family 34 keeps excluded off the CD in all three Cd rows and lets it through on the web. The
// private mark holds a photo back only when allow is on and copy is off. The untagged photo has no
// family and goes nowhere.
TEST_F(PublishTest, PrivacyAndExclusionMatrix)
{
    photo(QStringLiteral("plain(#12#).jpg"), kNoon);
    photo(QStringLiteral("private(#12#P#).jpg"), kNoon);
    photo(QStringLiteral("excluded(#12#34#).jpg"), kNoon);
    photo(QStringLiteral("untagged.jpg"), kNoon);
    const struct {
        const char* medium;
        bool allow, copy;
        QStringList expected;
    } cases[] = {
        { "Cd", false, false, { "plain.jpg", "private.jpg" } },
        { "Cd", true, false, { "plain.jpg" } },
        { "Cd", true, true, { "plain.jpg", "private.jpg" } },
        { "Web", false, false, { "excluded.jpg", "plain.jpg", "private.jpg" } },
        { "Web", true, false, { "excluded.jpg", "plain.jpg" } },
        { "Web", true, true, { "excluded.jpg", "plain.jpg", "private.jpg" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QLatin1String(c.medium)).arg(c.allow).arg(c.copy).toStdString());
        // The target folder goes before each row, so a Yes is needed each time to create it. The
        // final No answers the closing question and keeps the min date as configured.
        QDir(out).removeRecursively();
        configure(c.medium, false, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
        privacy(c.medium, c.allow, c.copy);
        seams.presenter.requests.clear();
        answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::No });
        const ExchangeOutcome r = QLatin1String(c.medium) == QLatin1String("Cd") ? PrepCopyToCD(host) : PrepWebUpload(host);
        EXPECT_EQ(published(), c.expected);
        EXPECT_EQ(r.count, c.expected.size());
        EXPECT_EQ(host.status.last(),
            QStringLiteral("%1 %2 copied to %3").arg(c.expected.size()).arg(c.expected.size() == 1 ? "file" : "files", out));
    }
    EXPECT_EQ(texts().value(0),
        QStringLiteral("This will copy files between the dates specified (in Settings) into the directory specified ready "
                       "for upload to the web.  In accordance with your Settings, it will exclude families who requested "
                       "privacy but WILL still include files marked as Private.  Continue?"));
}

TEST_F(PublishTest, PerFamilyFoldersAndTheSameNameTwiceInFlatMode)
{
    photo(QStringLiteral("x/a(#12#).jpg"), kNoon, "first");
    photo(QStringLiteral("y/a(#12#).jpg"), kNoon, "second");
    photo(QStringLiteral("m(#99#).jpg"), kNoon);
    privacy("Cd", false, false);
    configure("Cd", false, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
    answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::No });
    // Flat mode drops the source folders, so both photos become a.jpg. The first in the walk keeps
    // the name and the second, with other content, becomes a (2).jpg; m is left out since family
    // 99 does not exist.
    EXPECT_EQ(PrepCopyToCD(host).count, 2);
    EXPECT_EQ(files(out), (QStringList { QStringLiteral("a (2).jpg=second"), QStringLiteral("a.jpg=first") }));
    EXPECT_TRUE(texts().contains(QStringLiteral("Family ID 99 assigned to the file ") + src(current, "m(#99#).jpg")
        + QStringLiteral(" was not found in the db: the file is not copied, none of its families is left")));
    // Once more: the same photos are already there and nothing is copied again.
    answer({ MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::No });
    // The folder exists now, so one Yes fewer is queued. Even a (2).jpg is recognised as already
    // there, or each run would add another copy.
    EXPECT_EQ(PrepCopyToCD(host).count, 0);
    EXPECT_EQ(host.status.last(), QStringLiteral("0 files copied to ") + out);

    QDir(out).removeRecursively();
    photo(QStringLiteral("both(#12#34#).jpg"), kNoon);
    configure("Web", true, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
    privacy("Web", false, false);
    answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::No });
    // count is copies, not photos: two named a and one both for Ann Lee, and one more both for Bo,
    // make 4 from three photos.
    EXPECT_EQ(PrepWebUpload(host).count, 4);
    EXPECT_EQ(published(),
        (QStringList { QStringLiteral("Ann Lee/a (2).jpg"), QStringLiteral("Ann Lee/a.jpg"),
            QStringLiteral("Ann Lee/both.jpg"), QStringLiteral("Bo/both.jpg") }));
}

// A family deleted while photos it shared with other children keep its ID in their tags: only that ID
// is passed over. Each ID gets one countdown box, naming the first photo, and the closing words name
// it once with every photo it concerns.
TEST_F(PublishTest, ADeletedFamilyIsPassedOverAndItsPhotosStillGoToTheOthers)
{
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, NoCopyToCd, NoUploadToWeb) "
                                "VALUES (56, 'Zoe', 'Martin', 0, 0)"));
    // 6 and 8 are the IDs without a family; 12, 34 and 56 exist. The words in said depend on what
    // remains: a private mark or a family kept off the CD still stops the photo, even where an
    // existing family is left.
    const struct {
        const char* name;
        const char* perFamily; // the copies, family folder by family folder ("" none)
        const char* flat;
        const char* said; // the outcome named for the deleted families
    } cases[] = {
        { "one_of_two(#6#56#).jpg", "Zoe Martin/one_of_two.jpg", "one_of_two.jpg", "copied for its other families" },
        { "two_of_three(#12#6#8#).jpg", "Ann Lee/two_of_three.jpg", "two_of_three.jpg",
            "copied for its other families" },
        { "all_gone(#6#8#).jpg", "", "", "not copied, none of its families is left" },
        { "private(#6#56#P#).jpg", "", "", "not copied, it is marked private" },
        { "excluded(#6#34#).jpg", "", "", "not copied, one of its families asked to be left out" },
        { "kept(#56#).jpg", "Zoe Martin/kept.jpg", "kept.jpg", nullptr },
    };
    for (const auto& c : cases)
        photo(QString::fromLatin1(c.name), kNoon);
    // The closing words follow the walk through the source folder, by name.
    std::vector<const std::remove_reference_t<decltype(cases[0])>*> walked;
    for (const auto& c : cases)
        walked.push_back(&c);
    // Byte order of the lowercase names is the order the closing words are expected in: all_gone
    // comes first and two_of_three last. The pointers lead into cases, so that array must stay in
    // place while walked is used.
    std::sort(walked.begin(), walked.end(), [](auto* a, auto* b) { return qstrcmp(a->name, b->name) < 0; });
    privacy("Cd", true, false);
    for (const bool perFamily : { true, false }) {
        SCOPED_TRACE(perFamily);
        QDir(out).removeRecursively();
        configure("Cd", perFamily, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
        seams.presenter.requests.clear();
        // Six boxes: the start, creating the folder, one for ID 6, one for ID 8, the closing words
        // and the min date question.
        answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::No });
        QStringList expected;
        QString closing = QStringLiteral("These family IDs of the photos' tags name no family in the db (a family "
                                         "deleted since), so they were passed over:\r\nFamily ID 6:");
        QString closing8 = QStringLiteral("\r\nFamily ID 8:");
        for (const auto* w : walked) {
            const auto& c = *w;
            const char* copy = perFamily ? c.perFamily : c.flat;
            if (*copy)
                expected << QString::fromLatin1(copy);
            if (!c.said)
                continue;
            const QString line
                = QStringLiteral("\r\n    ") + QLatin1String(c.name) + QStringLiteral(": ") + QLatin1String(c.said);
            // All rows with a said text carry ID 6, so each adds a line here; all_gone and
            // two_of_three carry 8 as well and are named again in the second part.
            closing += line;
            if (QByteArray(c.name).contains("#8#"))
                closing8 += line;
        }
        expected.sort();
        const ExchangeOutcome r = PrepCopyToCD(host);
        EXPECT_EQ(published(), expected);
        EXPECT_EQ(r.count, expected.size());
        const QStringList boxes = texts();
        ASSERT_EQ(boxes.size(), 6) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[2],
            QStringLiteral("Family ID 6 assigned to the file ") + src(current, "all_gone(#6#8#).jpg")
                + QStringLiteral(" was not found in the db: the file is not copied, none of its families is left"));
        EXPECT_EQ(boxes[3],
            QStringLiteral("Family ID 8 assigned to the file ") + src(current, "all_gone(#6#8#).jpg")
                + QStringLiteral(" was not found in the db: the file is not copied, none of its families is left"));
        EXPECT_EQ(boxes[4], closing + closing8);
        EXPECT_TRUE(boxes[5].startsWith(QStringLiteral("Set the Cd Min Date")));
    }
}

// Family names come with the database from other PCs: one that is no folder name gets no folder.
TEST_F(PublishTest, AFamilyNameThatIsNoFolderNameGetsNoFolder)
{
    // Taken as folder names, these would lead out of the target folder or split into several
    // levels: .. is the parent, and the second name contains a slash.
    DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FamilyID, FirstName, LastName, NoCopyToCd, NoUploadToWeb) "
                                "VALUES (56, '..', NULL, 0, 0), (78, 'A/..', '..', 0, 0)"));
    photo(QStringLiteral("z(#56#12#78#).jpg"), kNoon);
    privacy("Cd", false, false);
    configure("Cd", true, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
    answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::No });
    const ExchangeOutcome r = PrepCopyToCD(host);
    // Ann Lee's copy is the 1; the two families without a folder are in failed and not in count.
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(published(), QStringList { QStringLiteral("Ann Lee/z.jpg") });
    // out lies directly in the tree, so a copy for the family named .. would have turned up here.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("z.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("A"))));
}

TEST_F(PublishTest, DateWindowBoundsAndTheClosingQuestion)
{
    // Both ends of the window belong to it: first at 08:00:00 and last at 14:30:00 go, while one
    // second earlier or later does not. The extensions JPG and Mov pass in that spelling, but
    // long.jpeg is inside the window and still not copied.
    const QDateTime from(QDate(2026, 3, 1), QTime(8, 0, 0));
    const QDateTime to(QDate(2026, 3, 31), QTime(14, 30, 0));
    photo(QStringLiteral("before(#12#).jpg"), from.addSecs(-1));
    photo(QStringLiteral("first(#12#).JPG"), from);
    photo(QStringLiteral("last(#12#).Mov"), to);
    photo(QStringLiteral("after(#12#).jpg"), to.addSecs(1));
    photo(QStringLiteral("long(#12#).jpeg"), from.addDays(1));
    privacy("Cd", false, false);
    configure("Cd", false, formatSettingDate(from), formatSettingDate(to));
    answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(PrepCopyToCD(host).count, 2);
    EXPECT_EQ(published(), (QStringList { QStringLiteral("first.JPG"), QStringLiteral("last.Mov") }));
    EXPECT_EQ(texts().value(2),
        QStringLiteral("Set the Cd Min Date to the current Cd Max Date so duplicate photos will not be included next time?"));
    // The new start is one second past the old end, 14:30:00 to 14:30:01, so last.Mov is not
    // copied again. The end moves to 2099, which leaves the window open.
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMinDate")), QStringLiteral("20260331 143001"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMaxDate")), QStringLiteral("20991231 235959"));

    // Nothing in the window: the question still comes; with the window's end open Yes keeps the start.
    QFile::remove(src(current, QStringLiteral("after(#12#).jpg")));
    seams.presenter.requests.clear();
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(PrepCopyToCD(host).count, 0);
    EXPECT_EQ(host.status.last(), QStringLiteral("0 files copied to ") + out);
    EXPECT_EQ(texts().size(), 2);
    EXPECT_TRUE(texts().value(1).startsWith(QStringLiteral("Set the Cd Min Date")));
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMinDate")), QStringLiteral("20260331 143001"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMaxDate")), QStringLiteral("20991231 235959"));
    // A closed window with nothing in it: Yes moves the start past its end.
    configure("Cd", false, QStringLiteral("20250101 000000"), QStringLiteral("20250131 235959"));
    answer({ MsgAnswer::Yes, MsgAnswer::Yes });
    EXPECT_EQ(PrepCopyToCD(host).count, 0);
    // 20250131 235959 plus one second crosses into the next month.
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMinDate")), QStringLiteral("20250201 000000"));
    EXPECT_EQ(GetIniSetting(QStringLiteral("CdMaxDate")), QStringLiteral("20991231 235959"));
}

// Copies written inside the source folder would be listed as photos to sort again.
TEST_F(PublishTest, APublishFolderInsideOrAroundTheSourceFolderIsRefused)
{
    photo(QStringLiteral("plain(#12#).jpg"), kNoon);
    privacy("Web", false, false);
    for (const QString& folder : { src(current, QStringLiteral("CD export")), src(current), tree.path(current) }) {
        SCOPED_TRACE(folder.toStdString());
        out = folder;
        configure("Web", false, QStringLiteral("20000101 000000"), QStringLiteral("20991231 235959"));
        seams.presenter.requests.clear();
        // More answers are queued than should be used. One box in total shows that the refusal
        // comes before the opening question, and the leftovers are cleared so the next folder
        // starts with an empty queue.
        answer({ MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes });
        EXPECT_FALSE(PrepWebUpload(host).ran);
        EXPECT_EQ(texts().size(), 1);
        EXPECT_TRUE(texts().value(0).startsWith(QStringLiteral("Web Target Dir (") + folder
            + QStringLiteral(") cannot be the SourceDir, a subdir of it or a folder that holds it")));
        seams.presenter.answers.clear();
    }
    EXPECT_EQ(files(src(current)), QStringList { QStringLiteral("plain(#12#).jpg=plain(#12#).jpg") });
}

TEST(PublishRules, TagsAndSettingDates)
{
    // A name without a tag gives no value, while a tag that is not closed or holds nothing usable
    // gives an empty list, so a caller can tell the two apart. Tokens keep their letter case, as
    // the small p shows.
    EXPECT_FALSE(allocationTokens(QStringLiteral("a.jpg")));
    EXPECT_EQ(*allocationTokens(QStringLiteral("a(#12#p#).jpg")), (QStringList { QStringLiteral("12"), QStringLiteral("p") }));
    EXPECT_TRUE(allocationTokens(QStringLiteral("a(#12.jpg"))->isEmpty());
    EXPECT_TRUE(allocationTokens(QStringLiteral("a(#x#).jpg"))->isEmpty());
    EXPECT_TRUE(allocationTokens(QStringLiteral("a(##).jpg"))->isEmpty());
    EXPECT_EQ(parseSettingDate(QStringLiteral("20000101 000000")), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(parseSettingDate(QStringLiteral("2000-01-01")));
    // Month 13 has the right shape but is no date.
    EXPECT_FALSE(parseSettingDate(QStringLiteral("20001301 000000")));
}

} // namespace
