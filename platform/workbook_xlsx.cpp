// Office Open XML workbooks (.xlsx, .xlsm): the parts are found through their relationships and
// the first sheet is read as a stream; only the shared texts its cells use are kept.

#include "platform/workbook_parts.h"

#include <QSet>
#include <algorithm>
#include <map>

namespace qv::workbook {

namespace {

// Sheets looked at for the first worksheet; chart sheets may come before it.
constexpr int kSheetsLooked = 256;

const QString kNotFound = QStringLiteral("The workbook is damaged: its first worksheet cannot be found.");

// "xl/" + "worksheets/sheet1.xml" and the like; empty for a path leaving the archive.
QString resolvePart(const QString& baseFolder, const QString& target)
{
    // A target with a leading slash counts from the archive's root, any other from the folder of
    // the part that names it: "../sharedStrings.xml" seen from "xl/worksheets" gives
    // "xl/sharedStrings.xml".
    QStringList parts = target.startsWith('/') ? QStringList() : baseFolder.split('/', Qt::SkipEmptyParts);
    for (const QString& p : target.split('/', Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join('/');
}

// "xl/workbook.xml" gives "xl"; a part at the root gives the empty folder.
QString folderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash);
}

struct Relationship {
    QString id;
    QString type; // the last part of the type's URI: "worksheet", "sharedStrings"
    QString target; // resolved
};

// The relationships of a part that are wanted; a damaged file may list millions.
template <typename Wanted>
std::vector<Relationship> relationshipsOf(ZipArchive& zip, const QString& part, const ReadJob& job, Wanted wanted)
{
    const QString rels = resolvePart(
        folderOf(part), QStringLiteral("_rels/") + part.mid(part.lastIndexOf('/') + 1) + QStringLiteral(".rels"));
    std::vector<Relationship> out;
    if (!zip.has(rels))
        return out;
    XmlReader xml(zip.read(rels), job);
    while (xml.nextStart()) {
        if (xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        // An external target lies outside the archive and cannot name a part of it.
        if (a.value("TargetMode") == QLatin1String("External"))
            continue;
        const QString type = a.value("Type").toString();
        // Cutting the type down to its last part lets the transitional and strict forms of the
        // format, whose URIs differ before it, be treated alike.
        Relationship r { a.value("Id").toString(), type.mid(type.lastIndexOf('/') + 1), QString() };
        // Asked before the target is resolved, so the predicate may look at the id and the type
        // but not at the target.
        if (!wanted(r))
            continue;
        r.target = resolvePart(folderOf(part), a.value("Target").toString());
        out.push_back(std::move(r));
    }
    return out;
}

// Reads the letters of a reference as a number in base 26 with A as 1: "BC12" gives 2 * 26 + 3 =
// 55, and end is 2, where the row begins. On false, column and end are left untouched.
bool parseColumn(QStringView ref, int& column, qsizetype& end)
{
    qint64 c = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].unicode() < 128 && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Stops long before a run of letters could overflow the number.
        if (c > 1 << 20)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    column = static_cast<int>(c);
    end = i;
    return true;
}

// What one <c> element holds, with row and column counted from 1. The two flags tell an element
// that is present but empty from one that is absent.
struct SheetCell {
    int row = 0;
    int column = 0;
    QString type;
    QString value;
    bool hasValue = false;
    QString inlineText;
    bool hasInline = false;
};

// Turns the raw cell into a value by its type. Type "s" does not come here, since readXlsx sets
// those cells aside for the shared texts.
Variant valueOf(const SheetCell& c)
{
    if (c.type == QLatin1String("inlineStr"))
        return c.hasInline ? Variant(c.inlineText) : c.hasValue ? Variant(c.value) : Variant();
    if (!c.hasValue && c.hasInline)
        return Variant(c.inlineText);
    // An empty value leaves the cell empty; parsed as a number it would fail and end up as an
    // empty text.
    if (!c.hasValue || c.value.isEmpty())
        return {};
    if (c.type == QLatin1String("str") || c.type == QLatin1String("e") || c.type == QLatin1String("d"))
        return Variant(c.value);
    bool ok = false;
    const double d = c.value.toDouble(&ok);
    // Text that is no number is kept as it stands, so nothing the cell shows is lost.
    if (!ok)
        return Variant(c.value);
    return c.type == QLatin1String("b") ? Variant::boolean(d != 0.0) : Variant::number(d);
}

// The text of an <is> or <si>: its <t> runs, phonetic runs left out.
QString richText(XmlReader& xml, const ReadJob& job)
{
    QString text;
    // The reader stands on the opening tag, so the loop runs until the depth falls below that
    // element, which also takes in its closing tag.
    const int end = xml.depth() - 1;
    int inT = 0;
    int inPhonetic = 0;
    while (xml.depth() > end) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
        if (t == QXmlStreamReader::StartElement) {
            // The depth is kept in place of a flag: the run is over once the depth falls below it.
            // A <t> at depth 3 ends when its closing tag brings the depth to 2.
            if (xml.name() == QLatin1String("t"))
                inT = xml.depth();
            else if (xml.name() == QLatin1String("rPh") && !inPhonetic)
                inPhonetic = xml.depth();
        } else if (t == QXmlStreamReader::EndElement) {
            if (xml.depth() < inT)
                inT = 0;
            if (xml.depth() < inPhonetic)
                inPhonetic = 0;
        } else if (inT && !inPhonetic) {
            appendCellText(text, xml.text(), job);
        }
    }
    return text;
}

// Goes through the children of one <c> up to its closing tag. Children other than <v> and <is>,
// such as the formula, are skipped whole so that nothing inside them is taken for a value.
void readCell(XmlReader& xml, SheetCell& cell, const ReadJob& job)
{
    const int end = xml.depth() - 1;
    while (xml.depth() > end) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("v")) {
            cell.value = xml.allText();
            cell.hasValue = true;
        } else if (xml.name() == QLatin1String("is")) {
            cell.inlineText = richText(xml, job);
            cell.hasInline = true;
        } else {
            xml.skipElement();
        }
    }
}

} // namespace

WorkbookGrid readXlsx(ZipArchive& zip, const ReadJob& job)
{
    QString bookPart = QStringLiteral("xl/workbook.xml");
    const auto isBook = [](const Relationship& r) { return r.type == QLatin1String("officeDocument"); };
    for (const Relationship& r : relationshipsOf(zip, QStringLiteral(".rels"), job, isBook))
        if (!r.target.isEmpty() && zip.has(r.target))
            bookPart = r.target;
    if (!zip.has(bookPart))
        fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));

    QStringList sheetIds; // in the workbook's order
    {
        XmlReader book(zip.read(bookPart), job);
        while (book.nextStart()) {
            if (book.name() != QLatin1String("sheet"))
                continue;
            // Compared by local name, so the prefix bound to the relationships namespace does not
            // matter; sheetId is a different name and is not picked up.
            for (const auto& a : book.attributes())
                if (a.name() == QLatin1String("id"))
                    sheetIds << a.value().toString();
            if (sheetIds.size() == kSheetsLooked)
                break;
        }
    }
    if (sheetIds.isEmpty())
        fail(QStringLiteral("The workbook has no worksheet."));
    // Lets the relationships be filtered while they are read, with a quick lookup for each, so
    // those of no use here are not stored.
    const QSet<QString> sheetSet(sheetIds.begin(), sheetIds.end());
    const std::vector<Relationship> rels = relationshipsOf(zip, bookPart, job,
        [&](const Relationship& r) { return r.type == QLatin1String("sharedStrings") || sheetSet.contains(r.id); });
    QString stringsPart;
    for (const Relationship& r : rels)
        if (r.type == QLatin1String("sharedStrings") && stringsPart.isEmpty())
            stringsPart = r.target;
    // The first sheet that is a worksheet: chart sheets are listed among them.
    QString sheetPart;
    for (const QString& id : sheetIds) {
        const auto r = std::find_if(rels.begin(), rels.end(), [&](const Relationship& x) { return x.id == id; });
        // A listed sheet whose part cannot be located stops the import; going on to the next one
        // would quietly read the wrong sheet.
        if (r == rels.end() || r->target.isEmpty())
            fail(kNotFound);
        if (r->type != QLatin1String("chartsheet") && r->type != QLatin1String("dialogsheet")) {
            sheetPart = r->target;
            break;
        }
    }
    if (sheetPart.isEmpty() || !zip.has(sheetPart))
        fail(kNotFound);
    // Falls back to the usual name beside the workbook. Whether that part exists is tested further
    // down, and only if a cell names a shared text.
    if (stringsPart.isEmpty() || !zip.has(stringsPart))
        stringsPart = resolvePart(folderOf(bookPart), QStringLiteral("sharedStrings.xml"));

    WorkbookGrid grid(job.rows, job.columns);
    SharedTextCells shared(job.rows, job.columns);
    Budget cells(job, job.limits.maxCells, QStringLiteral("more than %1 cells").arg(job.limits.maxCells));
    {
        // Declared before the XML reader, which reads from it and so has to be destroyed first.
        auto member = zip.open(sheetPart);
        XmlReader sheet(member.get(), job, member.get());
        int currentRow = 0;
        int lastColumn = 0;
        while (sheet.nextStart()) {
            if (sheet.name() == QLatin1String("row")) {
                bool ok = false;
                const int r = sheet.attributes().value("r").toInt(&ok);
                // A row without a number, or with one Excel could not have written, follows the last.
                currentRow = ok && r >= 1 && r <= 1 << 24 ? r : currentRow + 1;
                lastColumn = 0;
                // Ends the reading of the sheet at the first row below the rectangle, so a long
                // sheet is not read to its end.
                if (currentRow > job.rows)
                    break;
                continue;
            }
            if (sheet.name() != QLatin1String("c"))
                continue;
            cells.spend();
            SheetCell cell;
            cell.row = currentRow;
            // The position for a cell without a usable reference: right after the previous cell of
            // the row. After C4, such a cell is D4.
            cell.column = lastColumn + 1;
            const auto attrs = sheet.attributes();
            const QStringView ref = attrs.value("r");
            int column = 0;
            qsizetype end = 0;
            if (parseColumn(ref, column, end)) {
                cell.column = column;
                bool ok = false;
                const int r = ref.mid(end).toInt(&ok);
                // A row in the reference overrides the row element for this cell alone; currentRow
                // stays as it is.
                if (ok && r >= 1 && r <= 1 << 24)
                    cell.row = r;
            }
            // Set before the rectangle test, so that cells outside it still move the position on.
            lastColumn = cell.column;
            cell.type = attrs.value("t").toString();
            // The row is still 0 when a cell without a reference comes before any row element.
            if (cell.row > job.rows || cell.column > job.columns || cell.row < 1) {
                sheet.skipElement();
                continue;
            }
            readCell(sheet, cell, job);
            if (cell.type == QLatin1String("s")) {
                if (!cell.hasValue || cell.value.trimmed().isEmpty())
                    continue;
                bool ok = false;
                const qint64 index = cell.value.trimmed().toLongLong(&ok);
                if (!ok || index < 0)
                    fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));
                // The index is just noted here; the text is filled in once the sheet has been
                // read.
                shared.name(cell.row, cell.column, index);
                continue;
            }
            grid.setCell(cell.row, cell.column, valueOf(cell));
            // Drops a shared text named earlier for the same cell, which would otherwise replace
            // this value at the end.
            shared.clear(cell.row, cell.column);
        }
    }
    // A sheet without shared texts is finished here, and the strings part is not opened.
    if (shared.empty())
        return grid;
    if (!zip.has(stringsPart))
        fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));

    auto member = zip.open(stringsPart);
    XmlReader strings(member.get(), job, member.get());
    Budget texts(
        job, job.limits.maxSharedStrings, QStringLiteral("more than %1 shared texts").arg(job.limits.maxSharedStrings));
    qint64 index = 0;
    const auto cellsOf = shared.byIndex();
    auto wanted = cellsOf.begin();
    // The test for the end comes first, so nothing more is read once the last wanted text is
    // placed. The indexes must come in rising order, because the part is read just once.
    while (wanted != cellsOf.end() && strings.nextStart()) {
        if (strings.name() != QLatin1String("si"))
            continue;
        texts.spend();
        // An unwanted text is skipped but still counted, since cells name texts by their position.
        // With 0 and 3 wanted, 1 and 2 are passed over.
        if (wanted->first != index) {
            strings.skipElement();
            ++index;
            continue;
        }
        const Variant text(richText(strings, job));
        // Several cells may name the same text; it is decoded once and given to all of them.
        for (; wanted != cellsOf.end() && wanted->first == index; ++wanted)
            grid.setCell(wanted->second.first, wanted->second.second, text);
        ++index;
    }
    // The part ended before the highest wanted index was reached.
    if (wanted != cellsOf.end())
        fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));
    return grid;
}

} // namespace qv::workbook
