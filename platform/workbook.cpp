#include "platform/workbook.h"

#include "platform/app_error.h"
#include "platform/workbook_parts.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace workbook {

namespace {

const QString kSource = QStringLiteral("Workbook");

const QString kDtd = QStringLiteral(
    "The workbook holds a document type declaration, which a workbook does not need; it was not read.");

} // namespace

void fail(const QString& text)
{
    throw AppError(kErrLibGeneral, kSource, text);
}

void failLimit(const ReadJob& job, const QString& what)
{
    fail(QStringLiteral("The workbook \"%1\" was not read: it holds %2, more than a list of children needs.")
             .arg(job.fileName, what));
}

void failProtected()
{
    fail(QStringLiteral("The workbook is protected with a password; save it without the password and import it "
                        "again."));
}

void appendCellText(QString& text, QStringView more, const ReadJob& job)
{
    if (text.size() + more.size() > job.limits.maxCellText)
        failLimit(job, QStringLiteral("a cell of more than %1 characters").arg(job.limits.maxCellText));
    text += more;
}

SharedTextCells::SharedTextCells(int rows, int columns)
    : m_columns(columns)
    , m_index(static_cast<size_t>(rows) * static_cast<size_t>(columns), -1)
{
}

void SharedTextCells::name(int row, int column, qint64 index)
{
    if (row < 1 || column < 1 || column > m_columns)
        return;
    const size_t at = static_cast<size_t>(row - 1) * m_columns + (column - 1);
    if (at >= m_index.size())
        return;
    m_named += (index >= 0 ? 1 : 0) - (m_index[at] >= 0 ? 1 : 0);
    m_index[at] = index;
}

std::multimap<qint64, std::pair<int, int>> SharedTextCells::byIndex() const
{
    std::multimap<qint64, std::pair<int, int>> out;
    for (size_t at = 0; at < m_index.size(); ++at)
        if (m_index[at] >= 0)
            out.insert({ m_index[at], { static_cast<int>(at / m_columns) + 1, static_cast<int>(at % m_columns) + 1 } });
    return out;
}

// ---- zip ----

ZipArchive::ZipArchive(zip_source_t* source, const ReadJob& job)
    : m_job(job)
{
    zip_error_t error;
    zip_error_init(&error);
    m_zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!m_zip) {
        zip_source_free(source);
        fail(QStringLiteral("The file is not a workbook that can be read (a damaged zip archive)."));
    }
}

zip_int64_t ZipArchive::locate(const QString& name) const
{
    return zip_name_locate(m_zip.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
}

void ZipArchive::count(qint64 bytes, qint64 entryBytes)
{
    m_total += bytes;
    if (entryBytes > m_job.limits.maxEntryBytes || m_total > m_job.limits.maxTotalBytes)
        fail(QStringLiteral("The workbook unpacks to more data than a list of children can hold; it was not read."));
}

std::unique_ptr<ZipArchive::Member> ZipArchive::open(const QString& name)
{
    const zip_int64_t index = locate(name);
    if (index < 0)
        fail(QStringLiteral("The workbook is incomplete: \"%1\" is missing.").arg(name));
    zip_file_t* file = zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        // An encrypted member cannot be opened without its password.
        zip_stat_t st;
        if (zip_stat_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0
            && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            failProtected();
        fail(QStringLiteral("The workbook is damaged: \"%1\" cannot be unpacked.").arg(name));
    }
    auto member = std::make_unique<Member>(*this, file, name);
    member->open(QIODevice::ReadOnly);
    return member;
}

QByteArray ZipArchive::read(const QString& name)
{
    auto member = open(name);
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const qint64 got = member->read(buffer, sizeof buffer);
        if (got < 0 || !member->failure().isEmpty())
            fail(member->failure().isEmpty()
                    ? QStringLiteral("The workbook is damaged: \"%1\" cannot be unpacked.").arg(name)
                    : member->failure());
        if (got == 0)
            break;
        out.append(buffer, static_cast<qsizetype>(got));
    }
    return out;
}

ZipArchive::Member::Member(ZipArchive& archive, zip_file_t* file, QString name)
    : m_archive(archive)
    , m_file(file)
    , m_name(std::move(name))
{
}

qint64 ZipArchive::Member::readData(char* data, qint64 maxSize)
{
    if (!m_failure.isEmpty())
        return -1;
    const zip_int64_t got = zip_fread(m_file.get(), data, static_cast<zip_uint64_t>(maxSize));
    if (got < 0) {
        m_failure = QStringLiteral("The workbook is damaged: \"%1\" cannot be unpacked.").arg(m_name);
        return -1;
    }
    m_read += got;
    try {
        m_archive.count(got, m_read);
    } catch (const AppError& e) {
        // Not thrown through the XML reader: it is told at the next check.
        m_failure = e.description();
        return -1;
    }
    return got;
}

// ---- XML ----

XmlReader::XmlReader(QIODevice* device, const ReadJob& job, const ZipArchive::Member* member)
    : m_xml(device)
    , m_job(job)
    , m_member(member)
{
}

XmlReader::XmlReader(const QByteArray& data, const ReadJob& job)
    : m_xml(data)
    , m_job(job)
    , m_member(nullptr)
{
}

void XmlReader::check()
{
    if (m_member && !m_member->failure().isEmpty())
        fail(m_member->failure());
    if (!m_xml.hasError())
        return;
    if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        fail(QStringLiteral("The workbook is damaged: its XML ends early."));
    fail(QStringLiteral("The workbook is damaged: its XML cannot be read (%1).").arg(m_xml.errorString()));
}

QXmlStreamReader::TokenType XmlReader::next()
{
    while (!m_xml.atEnd()) {
        const auto t = m_xml.readNext();
        switch (t) {
        case QXmlStreamReader::DTD:
            fail(kDtd);
        case QXmlStreamReader::StartElement:
            if (++m_depth > m_job.limits.maxDepth)
                failLimit(m_job, QStringLiteral("elements nested more than %1 deep").arg(m_job.limits.maxDepth));
            if (++m_elements > m_job.limits.maxElements)
                failLimit(m_job, QStringLiteral("more than %1 XML elements in one part").arg(m_job.limits.maxElements));
            return t;
        case QXmlStreamReader::EndElement:
            --m_depth;
            return t;
        case QXmlStreamReader::Characters:
            return t;
        default:
            break;
        }
    }
    check();
    return QXmlStreamReader::NoToken;
}

bool XmlReader::nextStart()
{
    for (;;) {
        const auto t = next();
        if (t == QXmlStreamReader::NoToken)
            return false;
        if (t == QXmlStreamReader::StartElement)
            return true;
    }
}

void XmlReader::skipElement()
{
    const int end = m_depth - 1;
    while (m_depth > end)
        if (next() == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
}

QString XmlReader::allText()
{
    QString out;
    const int end = m_depth - 1;
    while (m_depth > end) {
        const auto t = next();
        if (t == QXmlStreamReader::NoToken)
            fail(QStringLiteral("The workbook is damaged: its XML ends early."));
        if (t == QXmlStreamReader::Characters)
            appendCellText(out, m_xml.text(), m_job);
    }
    return out;
}

namespace {

const unsigned char kOleMagic[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };

WorkbookGrid readZipped(zip_source_t* source, const ReadJob& job)
{
    ZipArchive zip(source, job);
    if (zip.has(QStringLiteral("content.xml")) && !zip.has(QStringLiteral("xl/workbook.xml"))) {
        const QByteArray mime
            = zip.has(QStringLiteral("mimetype")) ? zip.read(QStringLiteral("mimetype")).trimmed() : QByteArray();
        if (!mime.isEmpty() && mime != "application/vnd.oasis.opendocument.spreadsheet")
            fail(QStringLiteral("The file is an OpenDocument file but not a spreadsheet."));
        return readOds(zip, job);
    }
    if (zip.has(QStringLiteral("_rels/.rels")) || zip.has(QStringLiteral("xl/workbook.xml")))
        return readXlsx(zip, job);
    fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));
}

ReadJob jobFor(const QString& fileName, int rows, int columns, const WorkbookLimits& limits)
{
    return ReadJob { fileName, std::max(rows, 0), std::max(columns, 0), limits };
}

} // namespace

} // namespace workbook

using namespace workbook;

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

WorkbookGrid readWorkbookData(
    const QByteArray& data, const QString& fileName, int rows, int columns, const WorkbookLimits& limits)
{
    const ReadJob job = jobFor(fileName, rows, columns, limits);
    if (data.size() > limits.maxFileBytes)
        fail(QStringLiteral("The workbook is too large to be a list of children; it was not read."));
    if (data.size() >= 8 && memcmp(data.constData(), kOleMagic, 8) == 0)
        return readXls(data, job);
    failIfOldBiffStream(data);
    if (!data.startsWith("PK\x03\x04"))
        fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source
        = zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        fail(QStringLiteral("The workbook cannot be opened."));
    return readZipped(source, job);
}

WorkbookGrid readFirstWorksheet(const QString& path, int rows, int columns, const WorkbookLimits& limits)
{
    const ReadJob job = jobFor(QFileInfo(path).fileName(), rows, columns, limits);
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
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char magic[8] = {};
    const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    if (got == 8 && memcmp(magic, kOleMagic, 8) == 0) {
        // The container is read whole; the file's size is capped above.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            fail(QStringLiteral("The workbook cannot be opened."));
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            fail(QStringLiteral("The workbook cannot be read: %1.").arg(file.errorString()));
        return readXls(data, job);
    }
    if (got < 4 || memcmp(magic, "PK\x03\x04", 4) != 0) {
        ::close(fd);
        failIfOldBiffStream(QByteArrayView(magic, got < 0 ? 0 : got));
        fail(QStringLiteral("The file is not a workbook (.xls, .xlsx or .ods)."));
    }
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        ::close(fd);
        fail(QStringLiteral("The workbook cannot be opened."));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    zip_error_fini(&error);
    if (!source) {
        fclose(stream);
        fail(QStringLiteral("The file is not a workbook that can be read."));
    }
    return readZipped(source, job);
}

} // namespace qv
