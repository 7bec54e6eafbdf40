/*
 * Takes attendance rows from a workbook's first sheet, decides which current family each row
 * belongs to, and stores the session flags that changed. RunAttendanceImport drives it: it reads
 * the sheet and the families, has matchAttendance work on the grid and on copies of the families,
 * and only then writes to the database, so a matching error comes before any write. Matching
 * collects all names in NameOwners before it searches a single row. The "y" in column M is also
 * working state: the last pass reports the rows that lack it.
 */
#include "admin/attendance_match.h"

#include "admin/workbook_view.h"
#include "foundation/error_handler.h"
#include "foundation/hourglass.h"
#include "foundation/message_box.h"
#include "foundation/tokenizer.h"
#include "foundation/window_helpers.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/ole_date.h"
#include "platform/seam.h"
#include "storage/families/database.h"
#include "storage/globals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>

namespace qv {

namespace {

const QString kSource = QStringLiteral("frmFamilies.cmdImport_Click");

QString cellText(const Variant& v)
{
    return v.isText() ? v.text() : v.displayText();
}

// Keeps a numeric 0 in column A out of the list of unknown children. The text "0" is no number
// here and is listed.
bool isNumberZero(const Variant& v)
{
    return (v.kind() == Variant::Kind::Double || v.kind() == Variant::Kind::Int32 || v.kind() == Variant::Kind::Int16)
        && v.toDouble() == 0.0;
}

// Empty, null and blank cells mean not attending, and any number but zero, such as 1 or -1, means
// attending. Text must be true or false in any case: "yes" throws, which ends the whole import.
bool dayCell(const Variant& v, int row, int column)
{
    if (v.isEmpty() || v.isNull())
        return false;
    if (v.isNumber())
        return v.toDouble() != 0.0;
    const QString t = v.text().trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // The column letter is counted from A, so column 2 gives B and column 11 gives K; this holds
    // for single-letter columns only.
    throw AppError(13, kSource,
        QStringLiteral("Type mismatch: cell %1%2 holds \"%3\", not true or false")
            .arg(QChar('A' + column - 1))
            .arg(row)
            .arg(t.left(40)));
}

// A name as the search compares it: accents and case aside, so that the workbook's "Émile Dubois"
// finds the family typed Emile Dubois (a family's name holds the letters A to Z only).
QString matchKey(const QString& name)
{
    // Decomposition splits "É" into a plain "E" and a combining accent, which the loop then drops
    // as a non-spacing mark.
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // Letters with no plain letter in their decomposition.
        switch (c.unicode()) {
        case 0x00D8: // Ø
        case 0x00F8:
            out += QLatin1Char('o');
            break;
        case 0x00C6: // Æ
        case 0x00E6:
            out += QLatin1String("ae");
            break;
        case 0x0152: // Œ
        case 0x0153:
            out += QLatin1String("oe");
            break;
        case 0x00DF: // ß
            out += QLatin1String("ss");
            break;
        case 0x0141: // Ł
        case 0x0142:
            out += QLatin1Char('l');
            break;
        case 0x0110: // Đ
        case 0x0111:
        case 0x00D0: // Ð
        case 0x00F0:
            out += QLatin1Char('d');
            break;
        case 0x00DE: // Þ
        case 0x00FE:
            out += QLatin1String("th");
            break;
        case 0x0131: // dotless i
            out += QLatin1Char('i');
            break;
        default:
            out += c;
        }
    }
    // Folding comes last, so capitals that were copied unchanged meet the lower-case replacements:
    // "Øster" and "OSTER" both end as "oster".
    return out.toCaseFolded();
}

// Column A of the rows searched, trimmed, and its comparison keys.
struct SheetNames {
    explicit SheetNames(const WorkbookGrid& sheet)
    {
        // Row r lies at index r - 1 in both lists, which is why findRow adds 1. Blank cells are
        // kept as empty strings so that the positions stay true.
        for (int r = 1; r <= kAttendanceRows; ++r) {
            names << cellText(sheet.cell(r, 1)).trimmed();
            keys << matchKey(names.back());
        }
    }
    QStringList names;
    QStringList keys;
};

// A current family as the search sees it: the name searched first and, for siblings, their names.
struct SearchedFamily {
    QString name;
    // Set when the searched name does not begin with a letter. Such a family is neither searched
    // for nor reported as missing.
    bool passedOver = false;
    bool hasLast = false;
    // Filled only when there is a last name and the first name has more than one word.
    QStringList siblings;
};

// Which families each spelling, exact or folded, could mean. A row is given to a family by its folded
// spelling only when no family is spelt as the row is and no other family folds to the same spelling:
// otherwise one row would give its days to two children.
class NameOwners {
public:
    // The family is its index in the list being matched, not its FamilyID. All families must be
    // added before findRow or couldMean is asked, or a shared spelling would look unique.
    void add(int family, const QString& name)
    {
        if (name.isEmpty())
            return;
        addOnce(exact_[name], family);
        const QString key = matchKey(name);
        if (key.isEmpty())
            return;
        auto& names = folded_[key];
        // One entry per family and key, so the size of the list counts families; two spellings of
        // one family's own names must not make it look ambiguous.
        if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == family; }))
            names.push_back({ family, name });
    }
    // The first row spelt exactly so, else the first that only this family's name folds to.
    std::optional<int> findRow(const SheetNames& sheet, int family, const QString& name) const
    {
        // An exact spelling wins even when a row further up would fit by its folded spelling.
        if (const qsizetype exact = sheet.names.indexOf(name); exact >= 0)
            return int(exact) + 1;
        const QString key = matchKey(name);
        // Blank rows have an empty key too, so searching for one would hand the family a blank
        // row.
        if (key.isEmpty())
            return std::nullopt;
        for (qsizetype r = 0; r < sheet.keys.size(); ++r) {
            if (sheet.keys[r] != key)
                continue;
            const auto owners = exact_.find(sheet.names[r]);
            if (owners != exact_.end() && !owners->second.contains(family))
                continue; // another family's own spelling
            // With families "Zoe Hart" and "Zoë Hart", a row "ZOE HART" is spelt as neither and
            // fits both, so neither gets it. A row spelt as another name of this same family
            // passes both tests.
            if (owners == exact_.end() && severalFamilies(key))
                continue;
            return int(r) + 1;
        }
        return std::nullopt;
    }
    // For a row that no family is spelt as, the names of the families its folded spelling fits, when
    // there are two or more.
    QStringList couldMean(const QString& rowName) const
    {
        const QString key = matchKey(rowName);
        if (key.isEmpty() || exact_.contains(rowName) || !severalFamilies(key))
            return {};
        QStringList out;
        // severalFamilies has already found the key, so at() cannot throw here.
        for (const auto& n : folded_.at(key))
            out << n.second;
        return out;
    }

private:
    static void addOnce(QList<int>& list, int family)
    {
        if (!list.contains(family))
            list << family;
    }
    bool severalFamilies(const QString& key) const
    {
        const auto it = folded_.find(key);
        return it != folded_.end() && it->second.size() > 1;
    }
    std::map<QString, QList<int>> exact_;
    // Folded spelling to family index and the first name that family added under it.
    std::map<QString, std::vector<std::pair<int, QString>>> folded_;
};

// With first set, the row replaces the stored flags; otherwise its days are added to those already
// there. If Anna's row has Monday morning and Ben's Tuesday afternoon, their shared family ends
// with both.
void applyRow(WorkbookGrid& sheet, int row, AttendanceFamily& family, bool first)
{
    for (int i = 0; i < 10; ++i) {
        // Flag 0 comes from column B (2) and flag 9 from column K (11), the order of
        // kAttendanceColumns.
        const bool attends = dayCell(sheet.cell(row, i + 2), row, i + 2);
        family.days[i] = (first ? false : family.days[i]) || attends;
    }
    // Marked only after all ten cells were read, so a row with a bad cell throws before it gets
    // its "y".
    sheet.setCell(row, kAttendanceMarkColumn, Variant("y"));
}

// Any letter, accents included: what is passed over is a "(" entry, a digit or an empty name.
bool startsWithLetter(const QString& name)
{
    if (name.isEmpty())
        return false;
    // A character beyond U+FFFF takes two QChars; they are joined first, since half a pair is no
    // letter.
    const char32_t c = name.size() > 1 && name.at(0).isHighSurrogate() ? QChar::surrogateToUcs4(name.at(0), name.at(1))
                                                                       : name.at(0).unicode();
    return QChar::isLetter(c);
}

QStringList firstNameWords(const QString& firstName)
{
    LinePartsOptions options;
    options.separators = QStringLiteral(" ,");
    // Position 0 is not used for a word: the result is cut from position 1, so "Anna and Ben" with
    // a count of 3 returns its three words.
    QStringList parts(21); // positions 1 to 20
    try {
        const int count = lib_GetLineParts3(firstName, parts, options);
        return parts.mid(1, count);
    } catch (const AppError&) {
        // Replaces the tokenizer's error with one that quotes the first name, so that the user can
        // find the family.
        throw AppError(
            9, kSource, QStringLiteral("The first name \"%1\" has more than 20 words").arg(firstName.left(80)));
    }
}

std::vector<AttendanceFamily> readCurrentFamilies()
{
    std::vector<AttendanceFamily> out;
    QString sql = QStringLiteral("SELECT FamilyID, FirstName, LastName");
    // The flags follow three fixed columns, so flag i is read from result column 3 + i below.
    for (const char* c : kAttendanceColumns)
        sql += QStringLiteral(", ") + QLatin1String(c);
    sql += QStringLiteral(" FROM tblFamilies WHERE \"Current\" <> 0 ORDER BY FamilyID");
    Statement st = gobjDbConn->prepare(sql);
    while (st.next()) {
        AttendanceFamily f;
        f.familyId = static_cast<qint32>(st.value(0).toDouble());
        f.firstName = cellText(st.value(1));
        // An empty last name becomes Null as well, so the matching needs to test for Null only.
        f.lastName = st.value(2).isNull() || st.value(2).isEmpty() ? Variant::null() : st.value(2);
        for (int i = 0; i < 10; ++i)
            f.days[i] = st.value(3 + i).isTrue();
        out.push_back(std::move(f));
    }
    return out;
}

// The families whose flags differ from those read.
std::vector<AttendanceFamily> changedFamilies(
    const std::vector<AttendanceFamily>& applied, const std::vector<AttendanceFamily>& read)
{
    std::vector<AttendanceFamily> out;
    for (const AttendanceFamily& f : applied) {
        const auto before = std::find_if(
            read.begin(), read.end(), [&f](const AttendanceFamily& r) { return r.familyId == f.familyId; });
        // Families are paired by ID, and one whose flags came out the same is left out. One that
        // was not among those read would count as changed.
        if (before == read.end() || before->days != f.days)
            out.push_back(f);
    }
    return out;
}

// The flags and the stamp of the change, in one transaction.
void writeFlags(const std::vector<AttendanceFamily>& families)
{
    QString sql = QStringLiteral("UPDATE tblFamilies SET ");
    // Builds "column = ?" for each flag with commas only in between: parameters 1 to 10 are the
    // flags and 11 is the FamilyID.
    for (size_t i = 0; i < kAttendanceColumns.size(); ++i)
        sql += QLatin1String(kAttendanceColumns[i]) + QStringLiteral(" = ?")
            + (i + 1 < kAttendanceColumns.size() ? ", " : "");
    sql += QStringLiteral(" WHERE FamilyID = ?");
    // An exception on the way leaves this transaction uncommitted; the caller's "No family was
    // changed" depends on that.
    Transaction tx(*gobjDbConn);
    Statement st = gobjDbConn->prepare(sql);
    for (const auto& f : families) {
        // The statement is prepared once, and SQLite needs it reset before new values can be
        // bound.
        st.reset();
        for (int i = 0; i < 10; ++i)
            st.bind(i + 1, Variant::boolean(f.days[i]));
        st.bind(11, Variant::int32(f.familyId));
        st.execute();
    }
    SetDbParam(QStringLiteral("LastDbUpdate"), Variant::date(oleFromDateTime(seam<Clock>().now())));
    tx.commit();
}

} // namespace

// Rows are marked as they are applied, so an exception can leave the sheet partly marked; the
// caller then does not show it.
AttendanceOutcome matchAttendance(WorkbookGrid& sheet, const std::vector<AttendanceFamily>& currentFamilies)
{
    AttendanceOutcome out;
    // Old marks must go first: a "y" left by an earlier import would hide an unmatched child from
    // the last pass.
    for (int r = kAttendanceRows; r >= 2; --r)
        sheet.setCell(r, kAttendanceMarkColumn, Variant(QString()));
    const SheetNames sheetNames(sheet);

    // Every family's names first, so that a row is judged against all the families it could mean.
    std::vector<SearchedFamily> searched;
    // Runs parallel to searched and currentFamilies: the same index means the same family, so each
    // pass of the loop appends to both lists, also for a family passed over.
    std::vector<std::optional<AppError>> wordErrors;
    NameOwners owners;
    for (size_t i = 0; i < currentFamilies.size(); ++i) {
        const AttendanceFamily& family = currentFamilies[i];
        SearchedFamily s;
        s.hasLast = !family.lastName.isNull();
        const QString lastName = s.hasLast ? cellText(family.lastName) : QString();
        s.name = family.firstName + (s.hasLast ? QStringLiteral(" ") + lastName : QString());
        // Everything from the bracket on is cut, the last name included: "Anna (new)" with "Smith"
        // is searched as "Anna". A name that begins with the bracket becomes empty and is passed
        // over.
        const int bracket = s.name.indexOf('(');
        if (bracket >= 0)
            s.name = s.name.left(bracket).trimmed();
        s.passedOver = !startsWithLetter(s.name);
        std::optional<AppError> wordError;
        if (!s.passedOver && s.hasLast) {
            try {
                // "Anna and Ben" with "Smith" gives "Anna Smith" and "Ben Smith". They are tried
                // only when no row fits the whole name "Anna and Ben Smith".
                const QStringList words = firstNameWords(family.firstName);
                if (words.size() > 1)
                    for (const QString& w : words)
                        if (w != QLatin1String("and") && w != QLatin1String("&"))
                            s.siblings << w + ' ' + lastName;
            } catch (const AppError& e) {
                wordError = e; // only an error once the siblings are searched
            }
        }
        // Names passed over are not registered, so they cannot make a row ambiguous for another
        // family.
        if (!s.passedOver) {
            owners.add(int(i), s.name);
            for (const QString& sibling : s.siblings)
                owners.add(int(i), sibling);
        }
        searched.push_back(std::move(s));
        wordErrors.push_back(std::move(wordError));
    }

    for (size_t i = 0; i < currentFamilies.size(); ++i) {
        const SearchedFamily& s = searched[i];
        if (s.passedOver)
            continue;
        // A copy, so that currentFamilies keeps the flags as read and changedFamilies can compare
        // against them.
        AttendanceFamily family = currentFamilies[i];
        if (const auto row = owners.findRow(sheetNames, int(i), s.name)) {
            applyRow(sheet, *row, family, true);
            out.applied.push_back(family);
            continue;
        }
        // Raised only now, because a family found under its whole name does not need its first
        // name split.
        if (wordErrors[i])
            throw *wordErrors[i];
        if (s.siblings.isEmpty()) {
            out.familiesNotFound += s.name + '\n';
            continue;
        }
        bool siblingApplied = false;
        QString missing;
        for (const QString& sibling : s.siblings) {
            if (const auto row = owners.findRow(sheetNames, int(i), sibling)) {
                // The first sibling found, not the first listed, replaces the stored flags: if
                // Anna has no row and Ben has, Ben's row starts afresh.
                applyRow(sheet, *row, family, !siblingApplied);
                siblingApplied = true;
            } else {
                missing += QStringLiteral(" or ") + sibling;
            }
        }
        // A family can be applied and reported at once: with only Anna found, the line reads "Anna
        // and Ben Smith or Ben Smith".
        if (!missing.isEmpty())
            out.familiesNotFound += s.name + missing + '\n';
        if (siblingApplied)
            out.applied.push_back(family);
    }

    for (int r = kAttendanceRows; r >= 2; --r) {
        const Variant& a = sheet.cell(r, 1);
        // Skips rows that are blank, hold the number 0 or were given to a family; what remains is
        // a child no family took.
        if (!cellText(a).trimmed().isEmpty() && !isNumberZero(a)
            && cellText(sheet.cell(r, kAttendanceMarkColumn)) != QLatin1String("y")) {
            out.childrenNotFound += cellText(a) + '\n';
            const QStringList families = owners.couldMean(sheetNames.names[r - 1]);
            // The explanation goes into the shown text only, because childrenNotFound is what
            // reaches the clipboard and must stay a plain list of names.
            out.childrenNotFoundShown += cellText(a)
                + (families.isEmpty() ? QString()
                                      : QStringLiteral(" (fits %1 families: %2; none was given this row's days)")
                                            .arg(families.size())
                                            .arg(families.join(QStringLiteral(" or "))))
                + '\n';
        }
    }
    return out;
}

bool RunAttendanceImport(QWidget* owner)
{
    lib_SystemBox(MsgIcon::None,
        QStringLiteral("This will import a list of days for ALL families marked as current.\n"
                       "It expects to read a spreadsheet formatted:\n"
                       "Col A = child fullname\n"
                       "Col B = attends Mon AM (true/false)\n"
                       "Col C = attends Mon PM (true/false)\n"
                       "repeat for all days\n"
                       "Col M = this col will be set by program to 'y' if name found in database during import"));
    const QString path = lib_CommonDialogOpen(QString(), QStringLiteral("Workbook"), QStringLiteral("xls *.xlsx *.ods"),
        owner, QString(), QStringLiteral("Select import file"));
    if (path.isEmpty())
        return false;

    AttendanceOutcome outcome;
    std::vector<AttendanceFamily> changed;
    // Optional because it is filled inside the try block but shown after it; both catch blocks
    // return, so it holds a sheet by then.
    std::optional<WorkbookGrid> sheet;
    {
        HourglassGuard hourglass;
        try {
            // Only the first 100 rows and the columns up to M are read; rows below that are
            // neither matched nor reported.
            sheet.emplace(readFirstWorksheet(path, kAttendanceRows, kAttendanceMarkColumn));
            const std::vector<AttendanceFamily> families = readCurrentFamilies();
            outcome = matchAttendance(*sheet, families);
            // Only a real change is one the other PCs must take over.
            changed = changedFamilies(outcome.applied, families);
            // With nothing changed the write is skipped altogether, which also leaves the
            // LastDbUpdate stamp alone.
            if (!changed.empty())
                writeFlags(changed);
        } catch (const AppError& e) {
            lib_SystemBox(MsgIcon::Critical,
                QStringLiteral("Error: (%1) %2\n\nNo family was changed.").arg(e.number()).arg(e.description()));
            // The report is not reached on failure, and false tells ImportAttendance that its list
            // needs no refill.
            return false;
        } catch (const std::bad_alloc&) {
            lib_SystemBox(MsgIcon::Critical,
                QStringLiteral("Error: (%1) %2\n\nNo family was changed.")
                    .arg(kErrOutOfMemory)
                    .arg(QLatin1String(kOutOfMemoryText)));
            return false;
        }
    }
    showWorkbookGrid(owner, *sheet, QStringLiteral("Imported attendance: ") + QFileInfo(path).fileName());

    QString families = outcome.familiesNotFound;
    QString children = outcome.childrenNotFoundShown;
    if (!families.isEmpty())
        families.prepend(QStringLiteral("The following families were not found in the spreadsheet:\n\n"));
    if (!children.isEmpty()) {
        lib_SetClipboardText(outcome.childrenNotFound);
        children = QStringLiteral("The following children were not found in the database:\n\n") + children
            + QStringLiteral("(names copied to clipboard)");
    }
    if (!families.isEmpty() || !children.isEmpty())
        lib_SystemBox(MsgIcon::None, families + '\n' + children);
    // False also when each matched family already had the flags in the sheet, although the sheet
    // and any report were shown.
    return !changed.empty();
}

} // namespace qv
