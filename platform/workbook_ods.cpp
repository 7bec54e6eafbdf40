// OpenDocument spreadsheets (.ods): the first table of content.xml, read as a stream.

#include "platform/workbook_parts.h"

namespace qv::workbook {

namespace {

const QLatin1String kTextNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QLatin1String kTableNs("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// A password-protected document lists the encryption of its members in the manifest.
bool isEncrypted(ZipArchive& zip, const ReadJob& job)
{
    const QString manifest = QStringLiteral("META-INF/manifest.xml");
    if (!zip.has(manifest))
        return false;
    XmlReader xml(zip.read(manifest), job);
    while (xml.nextStart())
        if (xml.name() == QLatin1String("encryption-data"))
            return true;
    return false;
}

qint64 repeatOf(const QXmlStreamAttributes& attrs, const char* name)
{
    bool ok = false;
    const qint64 n = attrs.value(name).toLongLong(&ok);
    return ok && n > 1 ? n : 1;
}

// The text of a paragraph's content: coded spaces, tabs and line breaks as the characters they
// stand for; notes and anything outside the text vocabulary (drawings, comments) left out.
void paragraphText(XmlReader& xml, QString& out, const ReadJob& job)
{
    const int end = xml.depth() - 1;
    while (xml.depth() > end) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
        if (t == QXmlStreamReader::Characters) {
            appendCellText(out, xml.text(), job);
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (xml.namespaceUri() != kTextNs || name == QLatin1String("note")) {
            xml.skipElement();
        } else if (name == QLatin1String("s")) {
            const qint64 n = repeatOf(xml.attributes(), "text:c");
            if (n > job.limits.maxCellText)
                failLimit(job, QStringLiteral("a cell of more than %1 characters").arg(job.limits.maxCellText));
            appendCellText(out, QString(static_cast<qsizetype>(n), QLatin1Char(' ')), job);
        } else if (name == QLatin1String("tab")) {
            appendCellText(out, u"\t", job);
        } else if (name == QLatin1String("line-break")) {
            appendCellText(out, u"\n", job);
        }
    }
}

// The text of a cell: its paragraphs, one line each.
QString cellText(XmlReader& xml, const ReadJob& job)
{
    QString out;
    bool first = true;
    const int end = xml.depth() - 1;
    while (xml.depth() > end) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (xml.namespaceUri() == kTextNs && (name == QLatin1String("p") || name == QLatin1String("h"))) {
            if (!first)
                appendCellText(out, u"\n", job);
            first = false;
            paragraphText(xml, out, job);
        } else {
            xml.skipElement();
        }
    }
    return out;
}

Variant cellValue(XmlReader& xml, const ReadJob& job)
{
    const auto attrs = xml.attributes();
    const QString type = attrs.value("office:value-type").toString();
    Variant v;
    // A formula whose result is an error stores a number beside the error's text.
    if (attrs.value("calcext:value-type") == QLatin1String("error")) {
        const QString text = cellText(xml, job);
        return Variant(text.isEmpty() ? QStringLiteral("#N/A") : text);
    }
    if (type == QLatin1String("boolean"))
        v = Variant::boolean(attrs.value("office:boolean-value") == QLatin1String("true"));
    else if (type == QLatin1String("float") || type == QLatin1String("percentage") || type == QLatin1String("currency"))
        v = Variant::number(attrs.value("office:value").toDouble());
    else if (type == QLatin1String("date"))
        v = Variant(attrs.value("office:date-value").toString());
    else if (type == QLatin1String("time"))
        v = Variant(attrs.value("office:time-value").toString());
    else if (attrs.hasAttribute("office:string-value"))
        v = Variant(attrs.value("office:string-value").toString());
    if (!v.isEmpty() || type.isEmpty()) {
        xml.skipElement();
        return v;
    }
    const QString text = cellText(xml, job);
    return text.isEmpty() ? Variant() : Variant(text);
}

} // namespace

WorkbookGrid readOds(ZipArchive& zip, const ReadJob& job)
{
    if (isEncrypted(zip, job))
        failProtected();
    WorkbookGrid grid(job.rows, job.columns);
    auto member = zip.open(QStringLiteral("content.xml"));
    XmlReader xml(member.get(), job, member.get());
    Budget cells(job, job.limits.maxCells, QStringLiteral("more than %1 cells").arg(job.limits.maxCells));

    int tableDepth = 0; // depth of the first table while inside it
    qint64 row = 0; // rows before the one being read
    std::vector<Variant> cellsOfRow;
    qint64 rowRepeat = 1;
    int column = 0;
    while (true) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::NoToken)
            break;
        if (t == QXmlStreamReader::EndElement) {
            if (tableDepth && xml.depth() < tableDepth)
                break; // the first sheet only
            if (tableDepth && xml.name() == QLatin1String("table-row") && xml.namespaceUri() == kTableNs) {
                // A repeated row stands for that many equal rows; those beyond the rectangle cost nothing.
                for (qint64 i = 0; i < rowRepeat && row + i < job.rows; ++i)
                    for (size_t c = 0; c < cellsOfRow.size(); ++c)
                        if (!cellsOfRow[c].isEmpty())
                            grid.setCell(static_cast<int>(row + i + 1), static_cast<int>(c) + 1, cellsOfRow[c]);
                row += rowRepeat;
                if (row >= job.rows)
                    break;
            }
            continue;
        }
        if (t != QXmlStreamReader::StartElement || xml.namespaceUri() != kTableNs)
            continue;
        const QStringView name = xml.name();
        if (!tableDepth) {
            if (name == QLatin1String("table"))
                tableDepth = xml.depth();
            continue;
        }
        if (name == QLatin1String("table-row")) {
            rowRepeat = repeatOf(xml.attributes(), "table:number-rows-repeated");
            cellsOfRow.assign(static_cast<size_t>(job.columns), Variant());
            column = 0;
            continue;
        }
        if (name != QLatin1String("table-cell") && name != QLatin1String("covered-table-cell"))
            continue;
        cells.spend();
        const qint64 repeat = repeatOf(xml.attributes(), "table:number-columns-repeated");
        // A cell outside a row has no place in the grid.
        if (column >= static_cast<qint64>(cellsOfRow.size())) {
            xml.skipElement();
            continue;
        }
        const Variant v = cellValue(xml, job);
        for (qint64 i = 0; i < repeat && column < static_cast<qint64>(cellsOfRow.size()); ++i)
            cellsOfRow[static_cast<size_t>(column++)] = v;
    }
    return grid;
}

} // namespace qv::workbook
