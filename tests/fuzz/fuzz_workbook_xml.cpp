// libFuzzer target: the XML of an attendance workbook inside a sound zip file, since raw zip bytes
// rarely get past the archive's checksums. The first byte picks .xlsx (even) or .ods (odd); the
// rest, split at each \x01, gives the members in the order of the tables below.
#include "platform/app_error.h"
#include "platform/workbook.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <zip.h>

using namespace qv;

namespace {

QString gPath;

struct Member {
    const char* name;
    const char* fixed; // nullptr: taken from the input
};

const Member kXlsx[] = {
    { "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>" },
    { "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>" },
    { "xl/workbook.xml", nullptr },
    { "xl/_rels/workbook.xml.rels", nullptr },
    { "xl/worksheets/sheet1.xml", nullptr },
    { "xl/sharedStrings.xml", nullptr },
};

const Member kOds[] = {
    { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" },
    { "META-INF/manifest.xml", nullptr },
    { "content.xml", nullptr },
};

bool writeZip(const Member* members, int count, const QList<QByteArray>& parts)
{
    QFile::remove(gPath);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(gPath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return false;
    qsizetype next = 0;
    // zip_close reads the buffers, so they live until then.
    QList<QByteArray> kept;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes;
        if (members[i].fixed)
            bytes = members[i].fixed;
        else if (next < parts.size())
            bytes = parts[next++];
        else
            continue;
        kept.append(bytes);
        zip_source_t* source = zip_source_buffer(zip, kept.back().constData(), zip_uint64_t(kept.back().size()), 0);
        if (!source || zip_file_add(zip, members[i].name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    return zip_close(zip) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir dir(QDir::tempPath() + "/qv-fuzz-workbook-XXXXXX");
    gPath = dir.path() + "/attendance";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QList<QByteArray> parts
        = QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)).split('\x01');
    const bool ods = data[0] & 1;
    if (!(ods ? writeZip(kOds, int(std::size(kOds)), parts) : writeZip(kXlsx, int(std::size(kXlsx)), parts)))
        return 0;
    try {
        const WorkbookGrid grid = readFirstWorksheet(gPath, 60, 20);
        for (int r = 1; r <= grid.rowCount(); ++r) {
            for (int c = 1; c <= grid.columnCount(); ++c)
                (void)grid.cell(r, c).displayText();
        }
    } catch (const AppError&) {
    }
    return 0;
}
