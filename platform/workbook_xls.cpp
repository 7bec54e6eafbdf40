// Excel 5 to 2003 workbooks (.xls): the cell records of the first worksheet, read from the BIFF
// stream of the compound file. Only the shared texts the sheet's rectangle uses are decoded.

// libgsf's headers go first: they must not see Qt's keyword macros.
#include "platform/workbook_parts.h"

#include <QStringDecoder>
#include <cstring>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <map>
#include <optional>

namespace qv::workbook {

namespace {

// The numbers as u16 reads them from the stream, low byte first: the bytes 09 08 are kBof. Records
// that neither this list nor the readers name are passed over by their size.
enum Record : quint16 {
    kFormula = 0x0006,
    kFormula4 = 0x0406, // as Excel 4 wrote it; later readers take it in any version
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kBof = 0x0809,
};

const QString kDamaged = QStringLiteral("The workbook is damaged: its .xls records cannot be read.");
const QString kOlderThan5 = QStringLiteral(
    "The workbook was saved by an Excel older than version 5; save it in a newer format and import it again.");

quint16 u16(const uchar* p)
{
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift: as a plain int, p[3] << 24 would overflow from 0x80 on.
quint32 u32(const uchar* p)
{
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16)
        | (static_cast<quint32>(p[3]) << 24);
}

// Builds the bit pattern from the last byte down, because the stream stores the low byte first.
// The result depends neither on the host's byte order nor on p being aligned.
double f64(const uchar* p)
{
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// An RK number packs a value into 32 bits: bit 0 asks for a division by 100, bit 1 tells that the
// upper 30 bits are a signed integer and not the top of a double. 49383 is 12345 * 4 + 3, so both
// bits are set and it gives 12345 / 100 = 123.45.
double rkValue(quint32 rk)
{
    double d;
    if (rk & 2) {
        // The cast to a signed type comes before the shift so that the sign survives: 0xFFFFFFFE
        // gives -1.
        d = static_cast<double>(static_cast<qint32>(rk) >> 2);
    } else {
        // The two flag bits are cleared and the rest becomes the high half of a double, the low
        // half being zero: 0x3FF00000 turns into 0x3FF0000000000000, which is 1.0.
        const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
        memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100.0 : d;
}

// Serves both BOOLERR records and stored formula results. An unknown code becomes #N/A, so it does
// not stop the import.
QString errorText(uchar code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

// One record without its four-byte header. The data points into the stream and is not a copy, so a
// view must not outlive the stream's bytes.
struct RecordView {
    quint16 type = 0;
    const uchar* data = nullptr;
    quint16 size = 0;
    qsizetype next = 0; // offset of the record after it
};

// The records of the workbook stream, walked from an offset.
class Records {
public:
    // Keeps a bare pointer to the stream's bytes: the array must stay alive and unchanged as long
    // as this object and the views it hands out.
    explicit Records(const QByteArray& stream)
        : m_data(reinterpret_cast<const uchar*>(stream.constData()))
        , m_size(stream.size())
    {
    }
    // Gives nothing when the header or the body would run past the stream, so callers may use size
    // bytes of data without a further check. A record of size 8 at offset 0 has its data at 4 and
    // next at 12; next lies at least 4 further on, so a walk along it must end.
    std::optional<RecordView> at(qsizetype offset) const
    {
        if (offset < 0 || offset + 4 > m_size)
            return std::nullopt;
        RecordView r;
        r.type = u16(m_data + offset);
        r.size = u16(m_data + offset + 2);
        if (offset + 4 + r.size > m_size)
            return std::nullopt;
        r.data = m_data + offset + 4;
        r.next = offset + 4 + r.size;
        return r;
    }

private:
    const uchar* m_data;
    qsizetype m_size;
};

// A record with the CONTINUE records after it, read as one run of bytes. Character data cut by a
// CONTINUE goes on after a byte that tells whether the rest is 8- or 16-bit.
class Continued {
public:
    // Gathers the pieces up to the first record that is not a CONTINUE. Just their places are
    // noted here; the bytes are read when asked for.
    Continued(const Records& records, const RecordView& first)
    {
        m_parts.push_back({ first.data, first.size });
        qsizetype offset = first.next;
        while (auto r = records.at(offset)) {
            if (r->type != kContinue)
                break;
            m_parts.push_back({ r->data, r->size });
            offset = r->next;
        }
    }

    // Copies n bytes across as many parts as needed, or passes over them when out is null. Running
    // out of parts is damage, so a size claimed by the file cannot lead past its data.
    void bytes(uchar* out, qsizetype n)
    {
        while (n > 0) {
            if (!ensure())
                fail(kDamaged);
            const qsizetype take = std::min(n, m_parts[m_part].size - m_pos);
            if (out) {
                memcpy(out, m_parts[m_part].data + m_pos, static_cast<size_t>(take));
                out += take;
            }
            m_pos += take;
            n -= take;
        }
    }
    bool atEnd() { return !ensure(); }
    uchar u8()
    {
        uchar b;
        bytes(&b, 1);
        return b;
    }
    quint16 word()
    {
        uchar b[2];
        bytes(b, 2);
        return u16(b);
    }
    quint32 dword()
    {
        uchar b[4];
        bytes(b, 4);
        return u32(b);
    }
    void skip(qint64 n)
    {
        if (n > 0)
            bytes(nullptr, n);
    }
    // A BIFF8 string's characters; out may be null to pass over them.
    void chars(qsizetype count, bool wide, QString* out)
    {
        while (count > 0) {
            // Characters are the one place where a new part opens with a flag byte, so this cannot
            // be left to bytes(). The width may change here: a text begun in 8-bit characters can
            // go on in 16-bit ones.
            if (m_pos == m_parts[m_part].size) {
                if (!ensure())
                    fail(kDamaged);
                wide = (u8() & 1) != 0;
            }
            const qsizetype width = wide ? 2 : 1;
            // Whole characters that fit in this part: with 7 bytes left and wide characters, 3 are
            // taken now.
            const qsizetype fit = std::min(count, (m_parts[m_part].size - m_pos) / width);
            if (fit == 0)
                fail(kDamaged); // a wide character cut in two
            const uchar* p = m_parts[m_part].data + m_pos;
            if (out) {
                for (qsizetype i = 0; i < fit; ++i)
                    out->append(QChar(wide ? u16(p + 2 * i) : p[i]));
            }
            m_pos += fit * width;
            count -= fit;
        }
    }
    // The unicode string of BIFF8 (count, flags, runs, extension, characters); the text or nothing.
    void unicodeString(QString* out, bool shortCount = false)
    {
        // The header fields are read in stream order, and the sizes of the runs and the extension
        // must be known before the characters, although their data comes after them.
        const qsizetype count = shortCount ? u8() : word();
        const uchar flags = u8();
        const quint16 runs = (flags & 0x08) ? word() : 0;
        const quint32 ext = (flags & 0x04) ? dword() : 0;
        chars(count, flags & 1, out);
        // Four bytes for each formatting run. These and the extension must be passed over even
        // when the text is not wanted, or the next string of the table would be read from the
        // wrong place.
        skip(4LL * runs);
        skip(ext);
    }

private:
    // Moves to the next part when the current one is used up; false at the end.
    bool ensure()
    {
        // Loops because a CONTINUE may be empty. At the end the position stays on the last byte's
        // far side, so asking again gives false again.
        while (m_pos == m_parts[m_part].size) {
            if (m_part + 1 >= m_parts.size())
                return false;
            ++m_part;
            m_pos = 0;
            if (m_parts[m_part].size > 0)
                return true;
        }
        return true;
    }
    struct Part {
        const uchar* data;
        qsizetype size;
    };
    std::vector<Part> m_parts;
    size_t m_part = 0;
    qsizetype m_pos = 0;
};

// Text of the older 8-bit records, in the workbook's code page.
class CodePage {
public:
    // Maps the page number to a decoder name, such as 1251 to "cp1251". A name Qt does not know
    // leaves the decoder invalid, and decode() then uses its own table.
    void set(quint16 page)
    {
        m_page = page;
        const QByteArray name
            = page == 10000 || page == 32768 ? QByteArray("macintosh") : "cp" + QByteArray::number(page);
        m_decoder = QStringDecoder(name.constData());
    }
    QString decode(const uchar* p, qsizetype n)
    {
        const QByteArrayView bytes(p, n);
        // The pages named here, and those without a decoder, go through the built-in table. That
        // keeps the common western texts independent of which codecs Qt was built with.
        if (m_page != 1252 && m_page != 0 && m_page != 367 && m_page != 1200 && m_decoder.isValid())
            return m_decoder.decode(bytes);
        QString out;
        out.reserve(n);
        // The loop variable is unsigned on purpose: where char is signed, 0x80 would otherwise be
        // negative and miss the table. 0x80 gives the euro sign, 0xE9 stays U+00E9.
        for (uchar c : bytes)
            out.append(c >= 0x80 && c < 0xA0 ? QChar(kWindows1252[c - 0x80]) : QChar(c));
        return out;
    }

private:
    // Windows-1252's letters where Latin-1 has control characters.
    static constexpr char16_t kWindows1252[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
    quint16 m_page = 1252;
    QStringDecoder m_decoder;
};

// GLib objects are reference counted; this gives back the one reference the pointer holds, where a
// plain delete would corrupt them.
struct GObjectUnref {
    void operator()(void* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

QByteArray readAllOf(GsfInput* input, const ReadJob& job)
{
    // The size is what the container declares, so it is held against the limit before memory is
    // reserved for it.
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0 || size > job.limits.maxFileBytes)
        fail(QStringLiteral("The file is not a workbook that can be read (a damaged .xls file)."));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (size > 0 && !gsf_input_read(input, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())))
        fail(QStringLiteral("The file is not a workbook that can be read (a damaged .xls file)."));
    return out;
}

// The BIFF stream of the container: "Workbook" from Excel 97 on, "Book" before.
QByteArray workbookStream(const QByteArray& file, const ReadJob& job)
{
    GError* error = nullptr;
    // FALSE tells libgsf not to free the buffer: it still belongs to the caller's array, which
    // must outlive these objects.
    GPtr<GsfInput> input(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(file.constData()), static_cast<gsf_off_t>(file.size()), FALSE));
    GPtr<GsfInfile> ole(input ? gsf_infile_msole_new(input.get(), &error) : nullptr);
    // The error's own text is not shown, but it must be freed before fail() leaves the function.
    if (error)
        g_error_free(error);
    if (!ole)
        fail(QStringLiteral("The file is not a workbook that can be read (a damaged .xls file)."));
    GPtr<GsfInput> book;
    GPtr<GsfInput> oldBook;
    const int n = gsf_infile_num_children(ole.get());
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        const QString child = QString::fromUtf8(name);
        // A newer workbook with a password is wrapped in a compound file with these entries; it is
        // reported as protected and not as damaged.
        if (child == QLatin1String("EncryptedPackage") || child == QLatin1String("EncryptionInfo"))
            failProtected();
        if (child.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0 && !book)
            book.reset(gsf_infile_child_by_index(ole.get(), i));
        else if (child.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0 && !oldBook)
            oldBook.reset(gsf_infile_child_by_index(ole.get(), i));
    }
    // A file may hold both streams, for older and newer readers; the older one counts when there
    // is no "Workbook".
    if (!book)
        book = std::move(oldBook);
    if (!book)
        fail(QStringLiteral("The file is not a workbook that can be read (an Office file that holds no workbook)."));
    return readAllOf(book.get(), job);
}

// Reads one workbook in a fixed order: the globals, the sheet's cells, then the shared texts.
// Cells that name a shared text are gathered in m_shared during the second step and filled in
// during the third.
class XlsReader {
public:
    XlsReader(const QByteArray& stream, const ReadJob& job)
        : m_records(stream)
        , m_job(job)
        , m_grid(job.rows, job.columns)
        , m_shared(job.rows, job.columns)
    {
    }

    WorkbookGrid read()
    {
        // Must come first: it sets the version, the code page and the place of the shared texts
        // that the later steps rely on.
        const qsizetype sheet = readGlobals();
        readSheet(sheet);
        if (!m_shared.empty())
            readSharedTexts();
        // The grid is moved out, so read() is meant to be called once for each reader.
        return std::move(m_grid);
    }

private:
    // The globals up to their end: the version, the code page, the shared texts' place and the
    // first worksheet's offset.
    qsizetype readGlobals()
    {
        auto bof = m_records.at(0);
        if (!bof || (bof->type != kBof && bof->type != 0x0409 && bof->type != 0x0209 && bof->type != 0x0009)
            || bof->size < 4)
            fail(QStringLiteral("The file is not a workbook that can be read (a damaged .xls file)."));
        // The three other BOF numbers belong to older formats; they get past the check above just
        // to receive this clearer message.
        if (bof->type != kBof)
            fail(kOlderThan5);
        const quint16 version = u16(bof->data);
        // Decides how recordString() reads texts: 8-bit ones in the code page below 0x0600,
        // unicode ones from there on.
        m_biff8 = version >= 0x0600;
        std::optional<qsizetype> sheet;
        qsizetype offset = bof->next;
        while (auto r = m_records.at(offset)) {
            offset = r->next;
            switch (r->type) {
            case kEof:
                if (!sheet)
                    fail(QStringLiteral("The workbook has no worksheet."));
                return *sheet;
            case kFilePass:
                failProtected();
            case kCodePage:
                if (r->size >= 2)
                    m_codePage.set(u16(r->data));
                break;
            case kSst:
                // Only the place is noted. The texts are decoded after the sheet, when it is known
                // which of them are used.
                m_sst = *r;
                break;
            case kBoundSheet:
                // The first sheet that is a worksheet (charts and macro sheets are listed too).
                if (r->size >= 6 && !sheet && r->data[5] == 0)
                    sheet = u32(r->data);
                break;
            default:
                break;
            }
        }
        fail(kDamaged);
    }

    bool inRect(int row, int column) const { return row < m_job.rows && column < m_job.columns; }

    // Takes the file's zero-based position and adds one for the grid and the shared texts.
    // Positions outside the wanted rectangle are dropped here, which the MULRK loop relies on.
    void put(int row, int column, const Variant& v)
    {
        if (!inRect(row, column))
            return;
        m_grid.setCell(row + 1, column + 1, v);
        // Shared texts are written after the whole sheet, so a name left from an earlier record
        // for this cell would overwrite the value just stored.
        m_shared.clear(row + 1, column + 1);
    }

    // The 8-bit text of a BIFF5 record or the unicode text of a BIFF8 one, at p within the record.
    QString recordString(const RecordView& r, qsizetype at)
    {
        if (r.size < at + 2)
            fail(kDamaged);
        const qsizetype count = u16(r.data + at);
        if (!m_biff8) {
            if (r.size < at + 2 + count)
                fail(kDamaged);
            return m_codePage.decode(r.data + at + 2, count);
        }
        // Checked on the declared count, before any character is decoded.
        if (count > m_job.limits.maxCellText)
            failLimit(m_job, QStringLiteral("a cell of more than %1 characters").arg(m_job.limits.maxCellText));
        // A view that begins at the string. Its next is left as it was, so Continued still finds
        // the CONTINUE records after the original one.
        RecordView rest = r;
        rest.data += at;
        rest.size = static_cast<quint16>(r.size - at);
        Continued text(m_records, rest);
        QString out;
        text.unicodeString(&out);
        return out;
    }

    // Walks the sheet's records up to its own EOF. A stream that ends before that is taken as
    // damaged, and no partial grid is returned.
    void readSheet(qsizetype offset)
    {
        auto bof = m_records.at(offset);
        if (!bof || bof->type != kBof)
            fail(QStringLiteral("The workbook is damaged: its first worksheet cannot be found."));
        Budget cells(m_job, m_job.limits.maxCells, QStringLiteral("more than %1 cells").arg(m_job.limits.maxCells));
        int nested = 0; // charts embedded in the sheet have records of their own
        int pendingRow = -1; // a formula's text result comes in the record after it
        int pendingColumn = -1;
        offset = bof->next;
        while (auto r = m_records.at(offset)) {
            offset = r->next;
            if (r->type == kFormula4)
                r->type = kFormula;
            if (r->type == kBof) {
                ++nested;
                continue;
            }
            if (r->type == kEof) {
                // An EOF at depth 0 closes the sheet; a deeper one closes an embedded chart and
                // brings the depth down by one.
                if (nested-- == 0)
                    return;
                continue;
            }
            if (nested)
                continue;
            // Records that are no cells may stand between a formula and its text, since they leave
            // pendingRow alone. A STRING with no formula waiting is ignored.
            if (r->type == kString && pendingRow >= 0) {
                put(pendingRow, pendingColumn, Variant(recordString(*r, 0)));
                pendingRow = -1;
                continue;
            }
            const bool cell = r->type == kNumber || r->type == kRk || r->type == kLabelSst || r->type == kLabel
                || r->type == kRString || r->type == kBoolErr || r->type == kFormula || r->type == kMulRk;
            if (!cell)
                continue;
            if (r->size < 6)
                fail(kDamaged);
            // A new cell ends the wait for a formula's text, so a later STRING cannot land in the
            // wrong cell.
            pendingRow = -1;
            const int row = u16(r->data);
            const int column = u16(r->data + 2);
            if (r->type == kMulRk) {
                const int last = r->size >= 2 ? u16(r->data + r->size - 2) : -1;
                // Row, first column and last column take 6 bytes, and each cell takes 6 more:
                // columns 2 to 4 need 6 + 6 * 3 = 24.
                if (last < column || r->size < 6 + 6 * (last - column + 1))
                    fail(kDamaged);
                cells.spend(last - column + 1);
                // Each entry is a two-byte format index and then the RK number. For column 3 of a
                // run from 2 the number is at 4 + 6 + 2 = 12.
                for (int c = column; c <= last; ++c)
                    put(row, c, Variant::number(rkValue(u32(r->data + 4 + 6 * (c - column) + 2))));
                continue;
            }
            // Counted before the rectangle test, so cells outside it use up the budget too.
            cells.spend();
            if (!inRect(row, column))
                continue;
            switch (r->type) {
            case kNumber:
                if (r->size < 14)
                    fail(kDamaged);
                put(row, column, Variant::number(f64(r->data + 6)));
                break;
            case kRk:
                if (r->size < 10)
                    fail(kDamaged);
                put(row, column, Variant::number(rkValue(u32(r->data + 6))));
                break;
            case kLabelSst:
                if (r->size < 10)
                    fail(kDamaged);
                m_shared.name(row + 1, column + 1, u32(r->data + 6));
                break;
            case kLabel:
            case kRString:
                put(row, column, Variant(recordString(*r, 6)));
                break;
            case kBoolErr:
                if (r->size < 8)
                    fail(kDamaged);
                // Byte 7 tells what byte 6 is: an error code when it is set, otherwise a truth
                // value.
                put(row, column, r->data[7] ? Variant(errorText(r->data[6])) : Variant::boolean(r->data[6] != 0));
                break;
            case kFormula: {
                if (r->size < 14)
                    fail(kDamaged);
                const uchar* result = r->data + 6;
                // 0xFFFF in the top two bytes would make the double a NaN, so the format uses it
                // to mark results that are not numbers.
                if (u16(result + 6) != 0xFFFF) {
                    put(row, column, Variant::number(f64(result)));
                    break;
                }
                // The stored result is not a number: its kind is in the first byte.
                switch (result[0]) {
                case 0: // a text, in the STRING record that follows
                    pendingRow = row;
                    pendingColumn = column;
                    break;
                case 1:
                    put(row, column, Variant::boolean(result[2] != 0));
                    break;
                case 2:
                    put(row, column, Variant(errorText(result[2])));
                    break;
                default: // the empty text
                    break;
                }
                break;
            }
            default:
                break;
            }
        }
        fail(kDamaged);
    }

    void readSharedTexts()
    {
        if (!m_sst)
            fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));
        // The table usually spans many CONTINUE records, which this joins into one run.
        Continued sst(m_records, *m_sst);
        sst.skip(8); // the counts, which a damaged file may overstate
        Budget texts(m_job, m_job.limits.maxSharedStrings,
            QStringLiteral("more than %1 shared texts").arg(m_job.limits.maxSharedStrings));
        qint64 index = 0;
        const auto cellsOf = m_shared.byIndex();
        // Walks the table once, beside the wanted indexes, which must come in rising order. If
        // cells want 2, 2 and 5, texts 0 and 1 are passed over, 2 fills two cells, 3 and 4 are
        // passed over, and the walk stops after 5.
        for (auto wanted = cellsOf.begin(); wanted != cellsOf.end(); ++index) {
            texts.spend();
            if (sst.atEnd())
                fail(QStringLiteral("The workbook is damaged: a cell names a text it does not hold."));
            if (wanted->first != index) {
                sst.unicodeString(nullptr);
                continue;
            }
            QString text;
            sst.unicodeString(&text);
            if (text.size() > m_job.limits.maxCellText)
                failLimit(m_job, QStringLiteral("a cell of more than %1 characters").arg(m_job.limits.maxCellText));
            const Variant v(text);
            for (; wanted != cellsOf.end() && wanted->first == index; ++wanted)
                m_grid.setCell(wanted->second.first, wanted->second.second, v);
        }
    }

    Records m_records;
    // Held by reference: the job must outlive the reader.
    const ReadJob& m_job;
    WorkbookGrid m_grid;
    bool m_biff8 = true;
    CodePage m_codePage;
    std::optional<RecordView> m_sst;
    SharedTextCells m_shared;
};

} // namespace

// Needs 8 bytes: the four-byte header, the version and the kind of sheet. 09 00 04 00 02 00 10 00
// is type 0x0009, size 4, kind 0x0010, and is accepted. Testing size and kind as well keeps other
// files that happen to begin with 09 00 from matching.
static bool isOldBiffStream(QByteArrayView head)
{
    if (head.size() < 8)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.data());
    const quint16 type = u16(b), size = u16(b + 2), kind = u16(b + 6);
    // The BOF of Excel 2, 3 or 4, as the file's first record, of a worksheet, chart, macro sheet or
    // (Excel 4) workbook.
    return (type == 0x0009 || type == 0x0209 || type == 0x0409) && size >= 4 && size <= 16
        && (kind == 0x0010 || kind == 0x0020 || kind == 0x0040 || kind == 0x0100);
}

// For files without a container around their records; it returns quietly when the head does not
// match.
void failIfOldBiffStream(QByteArrayView head)
{
    if (isOldBiffStream(head))
        fail(kOlderThan5);
}

WorkbookGrid readXls(const QByteArray& file, const ReadJob& job)
{
    // The named variable keeps the bytes alive while the reader points into them.
    const QByteArray stream = workbookStream(file, job);
    return XlsReader(stream, job).read();
}

} // namespace qv::workbook
