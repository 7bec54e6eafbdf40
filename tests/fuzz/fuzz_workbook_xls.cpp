// libFuzzer target: the .xls reader. Input that starts like a compound file is read as it is;
// any other input is read raw and then as the Workbook stream of a sound compound file, made
// with libgsf's writer, since raw bytes rarely get past the compound file's sector chains.
// libgsf's headers go first: they must not see Qt's keyword macros.
#include "platform/app_error.h"
#include "platform/workbook.h"

#include <QByteArray>
#include <cstring>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

using namespace qv;

namespace {

QByteArray compoundFile(const QByteArray& stream)
{
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
    gsf_output_close(child);
    g_object_unref(child);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const QByteArray out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        qsizetype(gsf_output_size(memory)));
    g_object_unref(memory);
    return out;
}

void read(const QByteArray& data)
{
    try {
        const WorkbookGrid grid = readWorkbookData(data, QStringLiteral("attendance.xls"), 60, 20);
        for (int r = 1; r <= grid.rowCount(); ++r) {
            for (int c = 1; c <= grid.columnCount(); ++c)
                (void)grid.cell(r, c).displayText();
        }
    } catch (const AppError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    read(bytes);
    if (!bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        read(compoundFile(bytes));
    return 0;
}
