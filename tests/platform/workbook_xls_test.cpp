// libgsf's headers go first: they must not see Qt's keyword macros.
#include "platform/app_error.h"
#include "platform/workbook.h"
#include "temp_tree.h"
#include "xls_fixture.h"

#include <QByteArray>
#include <QtEndian>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace qv {
namespace {

using namespace test::xls;

QByteArray le64(double d)
{
    // The array gets its full size first, because qToLittleEndian writes eight bytes through the
    // bare pointer and cannot make it grow.
    QByteArray b(8, '\0');
    qToLittleEndian<double>(d, b.data());
    return b;
}

// An Excel 97 workbook stream: the globals with the given records, then one worksheet.
QByteArray biff8(const QByteArray& globals, const QByteArray& sheetRecords)
{
    // After the offset come visibility 0, type 0 for a worksheet, name length 1, a zero flag for
    // 8-bit characters and the name S. The length 5 is passed because the literal starts with a
    // zero byte and would otherwise end there.
    const auto boundSheet = [](quint32 offset) { return record(0x0085, le32(offset) + QByteArray("\0\0\x01\0S", 5)); };
    const QByteArray head = bof(0x0005) + globals;
    const QByteArray tail = record(0x000A, {});
    // The sheet list holds the position of the sheet's BOF, counted from the start of the stream,
    // and itself stands before that BOF. The offset field is four bytes wide whatever its value,
    // so a trial record with offset 0 gives the length to add. The sum must follow the order of
    // the parts in the return below.
    const quint32 sheetAt = quint32(head.size() + boundSheet(0).size() + tail.size());
    return head + boundSheet(sheetAt) + tail + bof(0x0010) + sheetRecords + record(0x000A, {});
}

QByteArray workbook(const QByteArray& globals, const QByteArray& sheetRecords)
{
    return compoundFile({ { "Workbook", biff8(globals, sheetRecords) } });
}

// Gives the description of the AppError, or an empty string when the data was read. An accepted
// file therefore fails a check for a piece of the message, while an exception of another type
// passes through and fails the test by itself.
QString errorOf(const QByteArray& data, const WorkbookLimits& limits = {})
{
    try {
        readWorkbookData(data, QStringLiteral("kids.xls"), 10, 10, limits);
    } catch (const AppError& e) {
        return e.description();
    }
    return {};
}

TEST(WorkbookXls, CellRecordsOfTheFirstWorksheet)
{
    // Shared texts cut by a CONTINUE inside the characters, where the rest goes on as 16-bit ones.
    const QByteArray sst = record(0x00FC, le32(2) + le32(2) + le16(3) + QByteArray("\0Tom", 4) + le16(5) + '\0' + "Sm")
        + record(0x003C, QByteArray("\x01", 1) + QByteArray("i\0t\0h\0", 6));
    // Records count rows and columns from 0, the grid from 1: cellHead(6, 3) is read back as
    // cell(7, 4). In an RK the low two bits are flags, 2 for a whole number and 1 for hundredths,
    // so 1234 shifted by two with both set gives 12.34. A FORMULA result ending in FF FF is no
    // number: its first byte says 0 for text, 1 for a boolean or 2 for an error, and its third
    // byte holds the boolean or error code.
    const QByteArray cells = record(0x00FD, cellHead(0, 0) + le32(0)) // LABELSST
        + record(0x00FD, cellHead(0, 1) + le32(1))
        + record(0x027E, cellHead(1, 0) + le32((42u << 2) | 2)) // RK: whole number
        + record(0x027E, cellHead(1, 1) + le32((1234u << 2) | 3)) // RK: whole number / 100
        + record(0x00BD, le16(2) + le16(0) + le16(15) + le32(2 << 2 | 2) + le16(15) + le32(3 << 2 | 2) + le16(1))
        + record(0x0203, cellHead(3, 0) + le64(2.5)) // NUMBER
        + record(0x0205, cellHead(4, 0) + QByteArray("\x01\x00", 2)) // BOOLERR: TRUE
        + record(0x0205, cellHead(4, 1) + QByteArray("\x00\x01", 2)) // BOOLERR: #NULL!
        + record(0x0205, cellHead(4, 2) + QByteArray("\x2A\x01", 2)) // BOOLERR: #N/A
        + record(0x0204, cellHead(5, 0) + le16(2) + QByteArray("\x01\x10\x04\x11\x04", 5)) // LABEL, 16-bit
        // FORMULA with a text result in the STRING record, after the shared formula between them.
        + record(0x0006, cellHead(6, 0) + QByteArray("\0\0\0\0\0\0\xFF\xFF", 8) + QByteArray(8, '\0'))
        + record(0x04BC, QByteArray(10, '\0')) + record(0x0207, le16(3) + '\0' + "Ann")
        + record(0x0006, cellHead(6, 1) + QByteArray("\x01\0\x01\0\0\0\xFF\xFF", 8) + QByteArray(8, '\0'))
        + record(0x0006, cellHead(6, 2) + QByteArray("\x02\0\x07\0\0\0\xFF\xFF", 8) + QByteArray(8, '\0'))
        + record(0x0006, cellHead(6, 3) + le64(7.0) + QByteArray(8, '\0'))
        // A chart inside the sheet has cells of its own.
        + bof(0x0020) + record(0x0203, cellHead(7, 0) + le64(99)) + record(0x000A, {})
        + record(0x0203, cellHead(12, 0) + le64(1)); // outside the rectangle asked for
    // The shared texts belong to the globals, and LABELSST cells name them by index. "Smith" has
    // length 5: two 8-bit characters end the first record, then the CONTINUE opens with a new flag
    // byte, 1, and brings the other three in six bytes.
    const QByteArray file = workbook(record(0x0042, le16(1200)) + sst, cells);
    const WorkbookGrid g = readWorkbookData(file, QStringLiteral("kids.xls"), 10, 10);
    // The last pair guards the nesting of substreams: the chart's 99 sits at record row 7, so it
    // would turn up in cell(8, 1) if the reader did not skip from the inner BOF to its EOF.
    const std::vector<std::pair<Variant, Variant>> expected = {
        { g.cell(1, 1), Variant("Tom") },
        { g.cell(1, 2), Variant("Smith") },
        { g.cell(2, 1), Variant::number(42) },
        { g.cell(2, 2), Variant::number(12.34) },
        { g.cell(3, 1), Variant::number(2) },
        { g.cell(3, 2), Variant::number(3) },
        { g.cell(4, 1), Variant::number(2.5) },
        { g.cell(5, 1), Variant::boolean(true) },
        { g.cell(5, 2), Variant("#NULL!") },
        { g.cell(5, 3), Variant("#N/A") },
        { g.cell(6, 1), Variant(QString::fromUtf8("АБ")) },
        { g.cell(7, 1), Variant("Ann") },
        { g.cell(7, 2), Variant::boolean(true) },
        { g.cell(7, 3), Variant("#DIV/0!") },
        { g.cell(7, 4), Variant::number(7) },
        { g.cell(8, 1), Variant() },
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i].first == expected[i].second)
            << "case " << i << ": " << expected[i].first.displayText().toStdString();
    // The kind is checked by itself, so the test does not rest on how Variant compares a boolean
    // with other kinds.
    EXPECT_TRUE(g.cell(5, 1).isBool());
}

TEST(WorkbookXls, DamagedAndForeignFilesAreRefusedWithAReason)
{
    // The MULRK in the case using this covers columns 0 to 2, three cells, one more than allowed.
    WorkbookLimits fewCells;
    fewCells.maxCells = 2;
    // A table of one text, so index 0 is the last valid one and the cell asking for index 5 has
    // nothing to refer to.
    const QByteArray oneText = record(0x00FC, le32(1) + le32(1) + le16(1) + '\0' + 'a');
    struct Case {
        const char* name;
        QByteArray data;
        const char* expected;
        WorkbookLimits limits;
    } cases[] = {
        { "a shared text beyond the table", workbook(oneText, record(0x00FD, cellHead(0, 0) + le32(5))),
            "does not hold", {} },
        { "a cell record cut short", workbook({}, record(0x0203, cellHead(0, 0) + "\0\0")), "damaged", {} },
        { "a MULRK ending before it starts",
            workbook({}, record(0x00BD, le16(0) + le16(5) + le16(15) + le32(0) + le16(1))), "damaged", {} },
        { "a sheet without its end", compoundFile({ { "Workbook", biff8({}, {}).chopped(4) } }), "damaged", {} },
        { "more cells than the bound",
            workbook({}, record(0x00BD, le16(0) + le16(0) + (le16(15) + le32(2)).repeated(3) + le16(2))),
            "\"kids.xls\" was not read", fewCells },
        { "a sheet list naming only a chart",
            compoundFile({ { "Workbook",
                bof(5) + record(0x0085, le32(0) + QByteArray("\0\x02\x01\0C", 5)) + record(0x000A, {}) } }),
            "no worksheet", {} },
        { "obfuscated with a password", workbook(record(0x002F, le16(0) + le16(1) + le16(1)), {}), "password", {} },
        { "an Excel 4 workbook", compoundFile({ { "Book", record(0x0409, QByteArray(6, '\0')) } }), "older than", {} },
        { "an encrypted Office 2007 file", compoundFile({ { "EncryptionInfo", "x" }, { "EncryptedPackage", "y" } }),
            "password", {} },
        { "a text document", compoundFile({ { "WordDocument", QByteArray(600, 'w') } }), "holds no workbook", {} },
    };
    // The second call of errorOf runs just when the check fails, since gtest evaluates the
    // streamed message only then.
    for (const Case& c : cases)
        EXPECT_TRUE(errorOf(c.data, c.limits).contains(QLatin1String(c.expected)))
            << c.name << ": " << errorOf(c.data, c.limits).toStdString();
}

// Excel 2, 3 and 4 wrote a bare record stream, not a compound file: a BOF, the cells, an EOF.
TEST(WorkbookXls, ExcelFilesOlderThanVersion5AreNamedAsSuch)
{
    // The BOF number tells the version: 0x0009, 0x0209 and 0x0409 for Excel 2, 3 and 4. The second
    // word of its data is the kind of stream, 0x0010 for a worksheet and 0x0100 for a workbook.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        { "Excel 2 worksheet",
            record(0x0009, le16(0x0002) + le16(0x0010))
                + record(0x0003, le16(0) + le16(0) + QByteArray(3, '\0') + le64(1)) + record(0x000A, {}) },
        { "Excel 3 worksheet",
            record(0x0209, le16(0) + le16(0x0010) + le16(0)) + record(0x0203, cellHead(0, 0) + le64(1))
                + record(0x000A, {}) },
        { "Excel 4 worksheet",
            record(0x0409, le16(0) + le16(0x0010) + le16(0)) + record(0x0203, cellHead(0, 0) + le64(1))
                + record(0x000A, {}) },
        { "Excel 4 workbook",
            record(0x0409, le16(0) + le16(0x0100) + le16(0)) + record(0x008F, le16(0) + le16(0)) + record(0x000A, {}) },
    };
    test::TempTree tree;
    // Each stream is read twice, from memory and from a file, since both entry points must give
    // the same reason.
    for (const auto& c : cases) {
        EXPECT_TRUE(errorOf(c.data).contains(QLatin1String("older than version 5"))) << c.name;
        const QString path = tree.write(QStringLiteral("old.xls"), c.data);
        // Fresh and empty in each round, so a read that throws nothing fails the check below
        // instead of passing on the previous round's message.
        QString error;
        try {
            readFirstWorksheet(path, 10, 10);
        } catch (const AppError& e) {
            error = e.description();
        }
        EXPECT_TRUE(error.contains(QLatin1String("older than version 5"))) << c.name << ": " << error.toStdString();
    }
    // Text that happens to start with those bytes is not taken for one.
    EXPECT_TRUE(errorOf("\x09\x00\x04\x00hello, world").contains(QLatin1String("not a workbook")));
}

// The FORMULA record under Excel 4's number, which later writers sometimes keep.
TEST(WorkbookXls, AnExcel4FormulaRecordInAnExcel97FileIsAFormula)
{
    // The first cell holds its number in the record itself. The second has the FF FF mark with
    // type 0, so its text comes from the STRING record that follows; a reader that skipped 0x0406
    // would leave both cells empty.
    const QByteArray cells = record(0x0406, cellHead(0, 0) + le64(7.5) + QByteArray(8, '\0'))
        + record(0x0406, cellHead(0, 1) + QByteArray("\0\0\0\0\0\0\xFF\xFF", 8) + QByteArray(8, '\0'))
        + record(0x0207, le16(3) + '\0' + "Bea");
    const WorkbookGrid g = readWorkbookData(workbook({}, cells), QStringLiteral("kids.xls"), 2, 2);
    EXPECT_TRUE(g.cell(1, 1) == Variant::number(7.5)) << g.cell(1, 1).displayText().toStdString();
    EXPECT_TRUE(g.cell(1, 2) == Variant("Bea")) << g.cell(1, 2).displayText().toStdString();
}

} // namespace
} // namespace qv
