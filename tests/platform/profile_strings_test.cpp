#include "platform/profile_strings.h"
#include "temp_tree.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qv;
using qv::test::TempTree;

namespace {

// Mixed line ends, a byte-order mark, comments, a repeated section and a repeated key.
const QByteArray kFixture = "\xEF\xBB\xBF; settings\r\n"
                            "[Paths]\r\n"
                            "SrcDir = /photos/in  \r\n"
                            "Quoted=\"  padded  \"\n"
                            "Single=\"\r"
                            "Apos=' locked '\r\n"
                            "Mixed='half\"\r\n"
                            "srcdir=/second/match\r\n"
                            "; Hidden=comment\r\n"
                            "NoValue\r\n"
                            "\r\n"
                            "[ Other ]\r\n"
                            "Key=other\r\n"
                            "[paths]\r\n"
                            "Late=never read\r\n"
                            "[Tail]\r\n"
                            "Last=no line end";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

} // namespace

TEST(ProfileStrings, ReadsWithTheProfileRules)
{
    TempTree tree;
    const QString file = tree.write("s.ini", kFixture);
    const ReadCase cases[] = {
        { "Paths", "SrcDir", "/photos/in" }, // blanks trimmed
        { "PATHS", "srcDIR", "/photos/in" }, // names ignore case; first key wins
        { "Paths", "Quoted", "  padded  " }, // one pair of quotes removed, inner blanks kept
        { "Paths", "Single", "\"" }, // a lone quote stays
        { "Paths", "Apos", " locked " }, // single quotes as well
        { "Paths", "Mixed", "'half\"" }, // only a matching pair
        { "Paths", "Hidden", "dflt" }, // comment lines are no keys
        { "Paths", "NoValue", "" }, // a key without "=" has an empty value
        { "Paths", "Late", "dflt" }, // only the first matching section counts
        { "Other", "Key", "other" }, // blanks inside the brackets ignored
        { "Tail", "Last", "no line end" }, // last line without a line end
        { "Missing", "Key", "dflt" }, // missing section
        { "Paths", "Missing", "dflt" }, // missing key
        { "; settings", "x", "dflt" }, // text before the first section belongs to none
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib_ReadProfileString(c.section, c.key, "dflt", file), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_EQ(lib_ReadProfileString("Paths", "Missing", QString(), file), "");
    EXPECT_EQ(lib_ReadProfileString("Paths", "SrcDir", "dflt", tree.path("absent.ini")), "dflt");
    // A default loses its trailing blanks, not its leading ones.
    EXPECT_EQ(lib_ReadProfileString("Paths", "Missing", " dflt  ", file), " dflt");
    EXPECT_EQ(lib_ReadProfileString("Paths", "SrcDir", "dflt \t", tree.path("absent.ini")), "dflt");
}

TEST(ProfileStrings, ValuesAreCutTo254Characters)
{
    TempTree tree;
    const QString file = tree.path("long.ini");
    for (int len : { 253, 254, 255, 400 }) {
        const QString v(len, QChar('v'));
        ASSERT_TRUE(lib_WriteProfileString("S", "K", v, file));
        EXPECT_EQ(lib_ReadProfileString("S", "K", "", file), v.left(254)) << len;
    }
    // Written whole: only the reading is cut.
    EXPECT_TRUE(TempTree::read(file).contains(QByteArray(400, 'v')));
    EXPECT_EQ(lib_ReadProfileString("S", "none", QString(300, QChar('d')), file).size(), 254);
    // A cut never splits a character made of two UTF-16 units.
    const QString wide = QString(253, QChar('a')) + QString::fromUtf8("\xF0\x9F\x93\xB7");
    ASSERT_TRUE(lib_WriteProfileString("S", "K", wide, file));
    EXPECT_EQ(lib_ReadProfileString("S", "K", "", file), QString(253, QChar('a')));
}

TEST(ProfileStrings, WritesKeepEveryOtherLineByteForByte)
{
    TempTree tree;
    const QString file = tree.write("s.ini", kFixture);

    // Replace a value: only that line changes, the key keeps its spelling.
    ASSERT_TRUE(lib_WriteProfileString("paths", "SRCDIR", "/new/in", file));
    QByteArray expected = kFixture;
    expected.replace("SrcDir = /photos/in  \r\n", "SrcDir=/new/in\r\n");
    EXPECT_EQ(TempTree::read(file), expected);

    // A new key goes after the section's last filled line, before its blank line.
    ASSERT_TRUE(lib_WriteProfileString("Paths", "TgtDir", "/out", file));
    expected.replace("NoValue\r\n\r\n", "NoValue\r\nTgtDir=/out\r\n\r\n");
    EXPECT_EQ(TempTree::read(file), expected);

    // A key of the last section when the file has no final line end.
    ASSERT_TRUE(lib_WriteProfileString("Tail", "More", "1", file));
    expected += "\r\nMore=1\r\n";
    EXPECT_EQ(TempTree::read(file), expected);

    // A new section at the end.
    ASSERT_TRUE(lib_WriteProfileString("New", "A", "  spaced  ", file));
    expected += "[New]\r\nA=  spaced  \r\n";
    EXPECT_EQ(TempTree::read(file), expected);
    EXPECT_EQ(lib_ReadProfileString("New", "A", "", file), "spaced");

    ASSERT_TRUE(lib_WriteProfileString("New", "Q", "\"quoted\"", file));
    EXPECT_EQ(lib_ReadProfileString("New", "Q", "", file), "quoted");
    ASSERT_TRUE(lib_WriteProfileString("New", "U", QString::fromUtf8("Zoë/Ärger"), file));
    EXPECT_EQ(lib_ReadProfileString("NEW", "u", "", file), QString::fromUtf8("Zoë/Ärger"));
}

TEST(ProfileStrings, RefusesWhatCannotBeOneLineAndMissingFolders)
{
    TempTree tree;
    const QString file = tree.write("s.ini", "[S]\r\nK=old\r\n");
    const QString bad[][3] = {
        { "S", "K", "two\r\nlines" },
        { "S", "K", "lf\nonly" },
        { "S", "K", QString("nul") + QChar(0) },
        { "S]", "K", "v" },
        { "S", "K=", "v" },
        { "", "K", "v" },
        { "S", "", "v" },
        { "S\n", "K", "v" },
        { "S", "[K", "v" },
    };
    for (const auto& b : bad)
        EXPECT_FALSE(lib_WriteProfileString(b[0], b[1], b[2], file)) << qPrintable(b[0]) << "/" << qPrintable(b[1]);
    EXPECT_EQ(TempTree::read(file), "[S]\r\nK=old\r\n");

    EXPECT_FALSE(lib_WriteProfileString("S", "K", "v", tree.path("no/such/folder/s.ini")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("no")));

    // A new file is created; no temporary file stays beside it.
    ASSERT_TRUE(lib_WriteProfileString("S", "K", "v", tree.path("fresh.ini")));
    EXPECT_EQ(TempTree::read(tree.path("fresh.ini")), "[S]\r\nK=v\r\n");
    EXPECT_EQ(QDir(tree.path()).entryList(QDir::Files).size(), 2);
}

TEST(ProfileStrings, EmptyFileArgumentUsesTheProgramsOwnSystemFile)
{
    const QString sys = systemProfileFile();
    EXPECT_TRUE(sys.endsWith("/Quorvantelmisk/WIN.INI"));
    QDir().mkpath(QFileInfo(sys).absolutePath());
    ASSERT_TRUE(lib_WriteProfileString("Windows", "Device", "printer", ""));
    EXPECT_EQ(lib_ReadProfileString("windows", "device", "", ""), "printer");
    EXPECT_TRUE(QFileInfo::exists(sys));
    EXPECT_FALSE(QFileInfo::exists(""));
    QFile::remove(sys);
}

TEST(ProfileStrings, SeveralKeysGoInOneWriteOrNotAtAll)
{
    TempTree tree;
    const QString file = tree.write("s.ini", "[S]\r\nA=1\r\n; note\r\n");
    ASSERT_TRUE(lib_WriteProfileStrings("S", { { "B", "2" }, { "a", "3" }, { "C", "" } }, file));
    EXPECT_EQ(TempTree::read(file), QByteArray("[S]\r\nA=3\r\n; note\r\nB=2\r\nC=\r\n"));
    ASSERT_TRUE(lib_WriteProfileStrings("New", { { "X", "1" }, { "Y", "2" } }, file));
    EXPECT_TRUE(TempTree::read(file).endsWith("[New]\r\nX=1\r\nY=2\r\n"));

    const QByteArray before = TempTree::read(file);
    EXPECT_FALSE(lib_WriteProfileStrings("S", { { "B", "ok" }, { "Bad", "two\nlines" } }, file));
    EXPECT_FALSE(lib_WriteProfileStrings("S", { { "B", "ok" }, { "K=ey", "v" } }, file));
    EXPECT_EQ(TempTree::read(file), before);
    // A file that cannot be replaced (its folder is missing) is not half-written either.
    EXPECT_FALSE(lib_WriteProfileStrings("S", { { "B", "ok" } }, tree.path("missing/s.ini")));
}

TEST(ProfileStrings, NamesWithBlanksAroundThemReadBackAsWritten)
{
    TempTree tree;
    const QString file = tree.path("blanks.ini");
    const char* names[][2] = { { " S ", "Key" }, { "S", " Key\t" }, { "\tS", "  Key  " }, { "S", "Key" } };
    int round = 0;
    for (const auto& n : names) {
        const QString value = QStringLiteral("v%1").arg(++round);
        ASSERT_TRUE(lib_WriteProfileString(n[0], n[1], value, file)) << n[0] << "/" << n[1];
        for (const auto& asked : names)
            EXPECT_EQ(lib_ReadProfileString(asked[0], asked[1], "dflt", file), value)
                << "written as " << n[0] << "/" << n[1] << ", asked as " << asked[0] << "/" << asked[1];
    }
    EXPECT_EQ(TempTree::read(file), "[S]\r\nKey=v4\r\n") << "one section, one key";
}

TEST(ProfileStrings, NamesAndValuesStartingWithAByteOrderMarkCharacterReadBack)
{
    TempTree tree;
    const QString file = tree.path("bom.ini");
    const QString section = QStringLiteral("  \uFEFFS");
    const QString key = QStringLiteral("\uFEFFKey");
    ASSERT_TRUE(lib_WriteProfileString(section, key, QStringLiteral("\uFEFFv"), file));
    EXPECT_EQ(lib_ReadProfileString(section, key, "dflt", file), QStringLiteral("\uFEFFv"));
    EXPECT_EQ(lib_ReadProfileString("S", "Key", "dflt", file), "dflt");
}

namespace {

// A write that would make the file larger than the reader takes is refused, saying why, and the
// file stays as it was and readable; one that reaches the cap exactly is made.
TEST(ProfileStrings, AWriteNeverMakesAFileTheReaderRefuses)
{
    TempTree tree;
    const QByteArray head = "[Settings]\r\nPCname=pcA\r\nNotes=";
    const QByteArray text = head + QByteArray(kMaxProfileFileBytes - head.size() - 2 - 10, 'n') + "\r\n";
    const QString file = tree.write("Quorvantelmisk.ini", text);
    QString reason;
    EXPECT_FALSE(lib_WriteProfileString("Settings", "Thumbnails", "1", file, &reason));
    EXPECT_EQ(reason, "the file would be larger than 1 MB");
    EXPECT_FALSE(lib_WriteProfileStrings("Settings", { { "Alpha", "1" }, { "B", "2" } }, file, &reason));
    EXPECT_EQ(TempTree::read(file), text);
    EXPECT_EQ(lib_ReadProfileString("Settings", "PCname", "", file), "pcA");

    EXPECT_TRUE(lib_WriteProfileString("Settings", "K", "123456", file, &reason)); // "K=123456\r\n": 10 bytes
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), kMaxProfileFileBytes);
    EXPECT_EQ(lib_ReadProfileString("Settings", "K", "", file), "123456");
}

} // namespace
