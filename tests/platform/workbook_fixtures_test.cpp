/*
 * Checks the workbook reader against a folder of real spreadsheets, each paired with a
 * tab-separated file of expected cells. The test finds the workbook for each expectation, splits
 * the expectation into rows and fields, and reads the workbook twice, once by path and once from
 * its bytes. Every field then goes to difference(), which works out from the field's spelling what
 * type the cell should have and returns an empty string on a match. Dates pass through
 * serialAsDate() on the way, since the grid holds them as plain numbers.
 */
#include "platform/app_error.h"
#include "platform/workbook.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace qv {
namespace {

// Public spreadsheets that spreadsheet programs wrote, each beside the first sheet as a reference
// reader reads it (the folder's README gives the form of the .expected.tsv files).
const QString kFolder = QStringLiteral(QV_TESTDATA_DIR "/workbook");

// Works through the field once, left to right, so an escaped backslash is used up before the next
// character is looked at: \\t gives a backslash and a t, not a tab. A backslash before any other
// character yields that character, and one at the very end is kept.
QString unescaped(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar c = field[++i];
        out += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
    }
    return out;
}

// A day serial in the 1900 system (with its leap-year bug) or the 1904 one, in the reference's forms.
QString serialAsDate(double serial, bool from1904)
{
    qint64 days = static_cast<qint64>(std::floor(serial));
    // Rounding can carry a time just short of midnight up to 86400 seconds. The time then wraps to
    // 00:00:00, and the date has to move on by one day below.
    const qint64 seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    // Serial 59 is 1900-02-28 and 61 is 1900-03-01. Taking a day off past 60 allows for
    // 1900-02-29, which the 1900 system counts though it never existed.
    QDate date = from1904 ? QDate(1904, 1, 1).addDays(days) : QDate(1899, 12, 31).addDays(days - (days > 60 ? 1 : 0));
    QString time = QTime(0, 0).addSecs(seconds % 86400).toString(QStringLiteral("HH:mm:ss"));
    if (seconds == 86400)
        date = date.addDays(1);
    // Day 0 of the 1900 system stands for a bare time, so 0.5 gives 12:00:00. In the 1904 system
    // day 0 is a real date, 1904-01-01.
    if (days == 0 && !from1904)
        return time;
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    return seconds % 86400 ? day + ' ' + time : day;
}

// Why the cell differs from the expected field, or empty when it matches.
QString difference(const Variant& cell, const QString& field)
{
    static const QRegularExpression dateForm(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2})?|\\d{2}:\\d{2}:\\d{2})$"));
    const auto shown = [&] {
        return QStringLiteral("got %1 \"%2\"")
            .arg(int(cell.kind()))
            .arg(cell.isText() ? cell.text() : cell.displayText());
    };
    // The order of these checks matters, because the first form that fits decides the type. A
    // leading apostrophe must come before the rest: 'TRUE expects the text TRUE, while a bare TRUE
    // expects a boolean.
    if (field.isEmpty())
        return cell.isEmpty() || (cell.isText() && cell.text().isEmpty()) ? QString() : shown();
    if (field.startsWith(u'\''))
        return cell.isText() && cell.text() == unescaped(field.mid(1)) ? QString() : shown();
    if (field == QLatin1String("TRUE") || field == QLatin1String("FALSE"))
        return cell.isBool() && cell.isTrue() == (field == QLatin1String("TRUE")) ? QString() : shown();
    if (field.startsWith(u'#'))
        return cell.isText() && cell.text() == field ? QString() : shown();
    bool isNumber = false;
    const double number = field.toDouble(&isNumber);
    if (isNumber) {
        // The tolerance is relative for large values and never drops below 1e-12: for 2000000 it
        // is 2e-6, for 0.001 still 1e-12. A text cell that merely looks like the number does not
        // match.
        const bool same = cell.kind() == Variant::Kind::Double
            && std::fabs(cell.toDouble() - number) <= 1e-12 * std::max(1.0, std::fabs(number));
        return same ? QString() : shown();
    }
    // Nothing here says which date system the workbook uses, so either reading may match. A date
    // held as text fails the kind test and falls through to the text comparison.
    if (dateForm.match(field).hasMatch() && cell.kind() == Variant::Kind::Double)
        return serialAsDate(cell.toDouble(), false) == field || serialAsDate(cell.toDouble(), true) == field ? QString()
                                                                                                             : shown();
    return cell.isText() && cell.text() == unescaped(field) ? QString() : shown();
}

TEST(WorkbookFixtures, EachFileReadsAsTheReferenceReadsIt)
{
    const QStringList expectations
        = QDir(kFolder).entryList({ QStringLiteral("*.expected.tsv") }, QDir::Files, QDir::Name);
    ASSERT_FALSE(expectations.isEmpty());
    for (const QString& name : expectations) {
        const QString stem = name.left(name.size() - int(strlen(".expected.tsv")));
        const QStringList workbooks = QDir(kFolder).entryList({ stem + QStringLiteral(".*") }, QDir::Files);
        // The pattern also matches the expectation file itself, hence the .tsv filter.
        QString workbook;
        for (const QString& w : workbooks)
            if (!w.endsWith(QLatin1String(".tsv")))
                workbook = kFolder + '/' + w;
        ASSERT_FALSE(workbook.isEmpty()) << name.toStdString();

        QFile f(kFolder + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A final newline leaves an empty last element, which would otherwise count as one more
        // row.
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        SCOPED_TRACE(workbook.toStdString());

        // A # at the very start marks a workbook that must be refused for its password; elsewhere
        // it begins an ordinary field.
        if (!lines.isEmpty() && lines.first().startsWith('#')) {
            try {
                readFirstWorksheet(workbook, 10, 10);
                ADD_FAILURE() << "a protected workbook was read";
            } catch (const AppError& e) {
                EXPECT_TRUE(e.description().contains(QLatin1String("password"))) << e.description().toStdString();
            }
            continue;
        }
        int columns = 0;
        std::vector<QStringList> rows;
        for (const QString& line : lines) {
            rows.push_back(line.split('\t'));
            columns = std::max(columns, int(rows.back().size()));
        }
        // A margin around the expected grid must read empty.
        const int rowCount = int(rows.size()) + 3;
        const int columnCount = columns + 3;
        try {
            const WorkbookGrid grid = readFirstWorksheet(workbook, rowCount, columnCount);
            QFile bytes(workbook);
            ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
            // The name passed here ends in .expected.tsv, so the format has to be recognised from
            // the bytes.
            const WorkbookGrid fromMemory = readWorkbookData(bytes.readAll(), name, rowCount, columnCount);
            int differing = 0;
            for (int r = 1; r <= rowCount; ++r) {
                for (int c = 1; c <= columnCount; ++c) {
                    // Grid cells count from 1 and the vector from 0. Rows past the end and short
                    // rows give an empty field, which expects an empty cell.
                    const QStringList* row = r <= int(rows.size()) ? &rows[size_t(r - 1)] : nullptr;
                    const QString field = row && c <= row->size() ? row->at(c - 1) : QString();
                    const QString why = difference(grid.cell(r, c), field);
                    // The count rises only for a differing cell, and only the first five in a
                    // workbook are reported.
                    if (!why.isEmpty() && ++differing <= 5)
                        ADD_FAILURE() << "row " << r << " column " << c << ": expected \"" << field.toStdString()
                                      << "\", " << why.toStdString();
                    EXPECT_EQ(fromMemory.cell(r, c), grid.cell(r, c))
                        << "read from memory, row " << r << " column " << c;
                }
            }
        } catch (const AppError& e) {
            ADD_FAILURE() << "refused: " << e.description().toStdString();
        }
    }
}

} // namespace
} // namespace qv
