#include "platform/workbook.h"

#include "platform/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <cstring>
#include <fcntl.h>
#include <freexl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace qv {

namespace {

const QString kSource = QStringLiteral("Workbook");

[[noreturn]] void fail(const QString& text)
{
    throw AppError(kErrLibGeneral, kSource, text);
}

Variant numberOrBool(double value, bool isBool)
{
    return isBool ? Variant::boolean(value != 0.0) : Variant::number(value);
}

// ---- .xls through libfreexl ----

struct FreexlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};

WorkbookGrid readXls(const QString& path, int rows, int columns)
{
    const void* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (freexl_open(name.constData(), &raw) != FREEXL_OK || !raw) {
        if (raw)
            freexl_close(raw);
        fail(QStringLiteral("The file is not a workbook that can be read (a damaged or protected .xls file)."));
    }
    std::unique_ptr<const void, FreexlCloser> handle(raw);
    if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK)
        fail(QStringLiteral("The workbook has no worksheet."));
    unsigned int sheetRows = 0;
    unsigned short sheetColumns = 0;
    if (freexl_worksheet_dimensions(raw, &sheetRows, &sheetColumns) != FREEXL_OK)
        fail(QStringLiteral("The workbook's first worksheet cannot be read."));
    WorkbookGrid grid(rows, columns);
    const unsigned int lastRow = std::min<unsigned int>(sheetRows, static_cast<unsigned int>(rows));
    const unsigned short lastColumn = std::min<unsigned short>(sheetColumns, static_cast<unsigned short>(columns));
    for (unsigned int r = 0; r < lastRow; ++r) {
        for (unsigned short c = 0; c < lastColumn; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(raw, r, c, &value) != FREEXL_OK)
                fail(QStringLiteral("A cell of the workbook's first worksheet cannot be read."));
            Variant v;
            switch (value.type) {
            case FREEXL_CELL_INT:
                v = Variant::number(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                v = Variant::number(value.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                v = Variant(QString::fromUtf8(value.value.text_value));
                break;
            default:
                break;
            }
            grid.setCell(static_cast<int>(r) + 1, c + 1, v);
        }
    }
    return grid;
}

// ---- zipped XML workbooks ----

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class ZipReader {
public:
    ZipReader(int fd, const WorkbookLimits& limits)
        : m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        FILE* stream = fdopen(fd, "rb");
        if (!stream) {
            ::close(fd);
            fail(QStringLiteral("The workbook cannot be opened."));
        }
        zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
        if (!source) {
            fclose(stream);
            zip_error_fini(&error);
            fail(QStringLiteral("The file is not a workbook that can be read."));
        }
        m_zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        zip_error_fini(&error);
        if (!m_zip) {
            zip_source_free(source);
            fail(QStringLiteral("The file is not a workbook that can be read (a damaged zip archive)."));
        }
    }

    bool has(const char* name) const { return zip_name_locate(m_zip.get(), name, 0) >= 0; }

    // The member unpacked, read in bounded steps whatever size the archive claims for it.
    QByteArray read(const QString& name)
    {
        const QByteArray n = name.toUtf8();
        const zip_int64_t index = zip_name_locate(m_zip.get(), n.constData(), 0);
        if (index < 0)
            fail(QStringLiteral("The workbook is incomplete: \"%1\" is missing.").arg(name));
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0));
        if (!file)
            fail(QStringLiteral("The workbook is damaged: \"%1\" cannot be unpacked.").arg(name));
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                fail(QStringLiteral("The workbook is damaged: \"%1\" cannot be unpacked.").arg(name));
            if (got == 0)
                break;
            m_total += got;
            if (out.size() + got > m_limits.maxEntryBytes || m_total > m_limits.maxTotalBytes)
                fail(QStringLiteral(
                    "The workbook unpacks to more data than a list of children can hold; it was not read."));
            out.append(buffer, static_cast<qsizetype>(got));
        }
        return out;
    }

private:
    const WorkbookLimits& m_limits;
    std::unique_ptr<zip_t, ZipCloser> m_zip;
    qint64 m_total = 0;
};

// A reader that refuses documents with a DTD (and so any entity declaration).
class XmlReader : public QXmlStreamReader {
public:
    explicit XmlReader(const QByteArray& data)
        : QXmlStreamReader(data)
    {
    }
    bool nextStart()
    {
        while (!atEnd()) {
            const TokenType t = readNext();
            if (t == DTD)
                fail(QStringLiteral("The workbook holds a document type declaration, which a workbook does not need; "
                                    "it was not read."));
            if (t == StartElement)
                return true;
        }
        check();
        return false;
    }
    // The text content of the current element and all its children.
    QString allText()
    {
        QString out;
        int depth = 1;
        while (depth > 0 && !atEnd()) {
            const TokenType t = readNext();
            if (t == DTD)
                fail(QStringLiteral("The workbook holds a document type declaration; it was not read."));
            if (t == StartElement)
                ++depth;
            else if (t == EndElement)
                --depth;
            else if (t == Characters)
                out += text();
        }
        check();
        return out;
    }
    void check() const
    {
        if (hasError() && error() != PrematureEndOfDocumentError)
            fail(QStringLiteral("The workbook is damaged: its XML cannot be read (%1).").arg(errorString()));
        if (hasError())
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
    }
};

// "AB12" -> row 12, column 28; false for anything else.
bool parseCellRef(QStringView ref, int& row, int& column)
{
    int i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > 1 << 20)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1 || r > 1 << 24)
        return false;
    row = static_cast<int>(r);
    column = static_cast<int>(c);
    return true;
}

QString firstXlsxSheet(ZipReader& zip)
{
    XmlReader book(zip.read(QStringLiteral("xl/workbook.xml")));
    QString id;
    while (book.nextStart()) {
        if (book.name() == QLatin1String("sheet")) {
            for (const auto& a : book.attributes())
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            break;
        }
    }
    if (id.isEmpty())
        fail(QStringLiteral("The workbook has no worksheet."));
    XmlReader rels(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (rels.nextStart()) {
        if (rels.name() != QLatin1String("Relationship") || rels.attributes().value("Id") != id)
            continue;
        QString target = rels.attributes().value("Target").toString();
        if (target.startsWith('/'))
            target = target.mid(1);
        else
            target.prepend(QStringLiteral("xl/"));
        if (target.contains(QLatin1String("..")))
            fail(QStringLiteral("The workbook is damaged: its first worksheet cannot be found."));
        return target;
    }
    fail(QStringLiteral("The workbook is damaged: its first worksheet cannot be found."));
}

WorkbookGrid readXlsx(ZipReader& zip, int rows, int columns)
{
    QStringList shared;
    if (zip.has("xl/sharedStrings.xml")) {
        XmlReader strings(zip.read(QStringLiteral("xl/sharedStrings.xml")));
        while (strings.nextStart()) {
            if (strings.name() != QLatin1String("si"))
                continue;
            // Phonetic runs are not part of the cell's text.
            QString text;
            int depth = 1;
            bool inPhonetic = false;
            while (depth > 0 && !strings.atEnd()) {
                const auto t = strings.readNext();
                if (t == QXmlStreamReader::DTD)
                    strings.check();
                if (t == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (strings.name() == QLatin1String("rPh"))
                        inPhonetic = true;
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth;
                    if (strings.name() == QLatin1String("rPh"))
                        inPhonetic = false;
                } else if (t == QXmlStreamReader::Characters && !inPhonetic && strings.name().isEmpty()) {
                    text += strings.text();
                }
            }
            strings.check();
            shared << text;
        }
    }
    WorkbookGrid grid(rows, columns);
    XmlReader sheet(zip.read(firstXlsxSheet(zip)));
    int currentRow = 0;
    int lastColumn = 0;
    while (sheet.nextStart()) {
        if (sheet.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = sheet.attributes().value("r").toInt(&ok);
            currentRow = ok && r > 0 ? r : currentRow + 1;
            lastColumn = 0;
            if (currentRow > rows)
                break;
            continue;
        }
        if (sheet.name() != QLatin1String("c"))
            continue;
        int row = currentRow, column = lastColumn + 1;
        const auto attrs = sheet.attributes();
        if (attrs.hasAttribute("r") && !parseCellRef(attrs.value("r"), row, column))
            fail(QStringLiteral("The workbook is damaged: a cell has no valid reference."));
        lastColumn = column;
        const QString type = attrs.value("t").toString();
        QString value;
        bool haveValue = false;
        int depth = 1;
        while (depth > 0 && !sheet.atEnd()) {
            const auto t = sheet.readNext();
            if (t == QXmlStreamReader::DTD)
                sheet.check();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                if (sheet.name() == QLatin1String("v") || sheet.name() == QLatin1String("t")) {
                    value += sheet.allText();
                    haveValue = true;
                    --depth;
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        sheet.check();
        if (!haveValue || row > rows || column > columns)
            continue;
        Variant v;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));
            v = Variant(shared.at(index));
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr") || type == QLatin1String("e")) {
            v = Variant(value);
        } else {
            bool ok = false;
            const double d = value.toDouble(&ok);
            v = ok ? numberOrBool(d, type == QLatin1String("b")) : Variant(value);
        }
        grid.setCell(row, column, v);
    }
    sheet.check();
    return grid;
}

WorkbookGrid readOds(ZipReader& zip, int rows, int columns)
{
    WorkbookGrid grid(rows, columns);
    XmlReader content(zip.read(QStringLiteral("content.xml")));
    bool inTable = false;
    int row = 0;
    int column = 0;
    int rowRepeat = 1;
    while (!content.atEnd()) {
        const auto t = content.readNext();
        if (t == QXmlStreamReader::DTD)
            fail(QStringLiteral(
                "The workbook holds a document type declaration, which a workbook does not need; it was not read."));
        if (t == QXmlStreamReader::EndElement) {
            if (inTable && content.name() == QLatin1String("table"))
                break; // the first sheet only
            if (inTable && content.name() == QLatin1String("table-row")) {
                // A repeated row copies the row just read; only the first of them can hold names.
                row += rowRepeat - 1;
                if (row >= rows)
                    break;
            }
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const auto name = content.name();
        if (name == QLatin1String("table")) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (name == QLatin1String("table-row")) {
            ++row;
            column = 0;
            bool ok = false;
            const qint64 n = content.attributes().value("table:number-rows-repeated").toLongLong(&ok);
            rowRepeat = ok && n > 1 ? static_cast<int>(std::min<qint64>(n, rows + 1)) : 1;
            if (row > rows)
                break;
            continue;
        }
        if (name != QLatin1String("table-cell") && name != QLatin1String("covered-table-cell"))
            continue;
        const auto attrs = content.attributes();
        bool ok = false;
        const qint64 n = attrs.value("table:number-columns-repeated").toLongLong(&ok);
        const int repeat = ok && n > 1 ? static_cast<int>(std::min<qint64>(n, columns + 1)) : 1;
        const QString type = attrs.value("office:value-type").toString();
        Variant v;
        if (type == QLatin1String("boolean")) {
            v = Variant::boolean(attrs.value("office:boolean-value") == QLatin1String("true"));
        } else if (type == QLatin1String("float") || type == QLatin1String("percentage")
            || type == QLatin1String("currency")) {
            v = Variant::number(attrs.value("office:value").toDouble());
        }
        const QString text = content.allText();
        if (v.isEmpty() && !type.isEmpty())
            v = Variant(type == QLatin1String("date") ? attrs.value("office:date-value").toString() : text);
        for (int i = 0; i < repeat && column < columns; ++i)
            grid.setCell(row, ++column, v);
        if (repeat > 1 && column >= columns)
            column = columns + 1;
    }
    content.check();
    return grid;
}

} // namespace

WorkbookGrid::WorkbookGrid(int rows, int columns)
    : m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
    , m_cells(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns))
{
}

const Variant& WorkbookGrid::cell(int row, int column) const
{
    static const Variant empty;
    if (row < 1 || row > m_rows || column < 1 || column > m_columns)
        return empty;
    return m_cells[static_cast<size_t>(row - 1) * m_columns + (column - 1)];
}

void WorkbookGrid::setCell(int row, int column, const Variant& value)
{
    if (row < 1 || row > m_rows || column < 1 || column > m_columns)
        return;
    m_cells[static_cast<size_t>(row - 1) * m_columns + (column - 1)] = value;
}

WorkbookGrid readFirstWorksheet(const QString& path, int rows, int columns, const WorkbookLimits& limits)
{
    const QByteArray name = QFile::encodeName(path);
    // Not blocking: a pipe named like a workbook must not hang the window.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("The workbook cannot be opened: %1.").arg(QString::fromLocal8Bit(strerror(errno))));
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(QStringLiteral("The chosen item is not a workbook file."));
    }
    if (st.st_size > limits.maxFileBytes || static_cast<qint64>(st.st_blocks) * 512 > limits.maxFileBytes) {
        ::close(fd);
        fail(QStringLiteral("The workbook is too large to be a list of children; it was not read."));
    }
    char magic[8] = {};
    const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    static const unsigned char ole[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    if (got == 8 && memcmp(magic, ole, 8) == 0) {
        ::close(fd);
        return readXls(path, rows, columns);
    }
    if (got < 4 || memcmp(magic, "PK\x03\x04", 4) != 0) {
        ::close(fd);
        fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));
    }
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ZipReader zip(fd, limits); // owns fd from here
    if (zip.has("xl/workbook.xml"))
        return readXlsx(zip, rows, columns);
    if (zip.has("content.xml")) {
        const QByteArray mime = zip.has("mimetype") ? zip.read(QStringLiteral("mimetype")).trimmed() : QByteArray();
        if (!mime.isEmpty() && mime != "application/vnd.oasis.opendocument.spreadsheet")
            fail(QStringLiteral("The file is an OpenDocument file but not a spreadsheet."));
        return readOds(zip, rows, columns);
    }
    fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));
}

} // namespace qv
