#pragma once

// libgsf's headers go before Qt's keyword macros are seen: include this header first.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <utility>
#include <vector>

namespace qv::test::xls {

// A compound file holding the given streams, as the Office programs write them.
inline QByteArray compoundFile(const std::vector<std::pair<const char*, QByteArray>>& streams)
{
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    for (const auto& [name, data] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
        gsf_output_write(child, static_cast<size_t>(data.size()), reinterpret_cast<const guint8*>(data.constData()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const QByteArray out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        static_cast<qsizetype>(gsf_output_size(memory)));
    g_object_unref(memory);
    return out;
}

inline QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(static_cast<quint16>(v), b.data());
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

inline QByteArray record(int type, const QByteArray& data)
{
    return le16(type) + le16(int(data.size())) + data;
}

inline QByteArray cellHead(int row, int column)
{
    return le16(row) + le16(column) + le16(15);
}

// A LABEL cell of 16-bit characters, rows and columns counted from 0.
inline QByteArray textCell(int row, int column, const QString& text)
{
    QByteArray chars;
    for (const QChar c : text)
        chars += le16(c.unicode());
    return record(0x0204, cellHead(row, column) + le16(int(text.size())) + QByteArray("\x01", 1) + chars);
}

// A BOOLERR cell holding a truth value.
inline QByteArray boolCell(int row, int column, bool value)
{
    return record(0x0205, cellHead(row, column) + QByteArray(1, value ? '\x01' : '\x00') + QByteArray(1, '\0'));
}

inline QByteArray bof(int kind)
{
    return record(0x0809, le16(0x0600) + le16(kind) + QByteArray(12, '\0'));
}

// An Excel 97 workbook of one worksheet holding the given cell records.
inline QByteArray workbook(const QByteArray& sheetRecords)
{
    const auto boundSheet = [](quint32 offset) { return record(0x0085, le32(offset) + QByteArray("\0\0\x01\0S", 5)); };
    const QByteArray head = bof(0x0005) + record(0x0042, le16(1200));
    const QByteArray tail = record(0x000A, {});
    const quint32 sheetAt = quint32(head.size() + boundSheet(0).size() + tail.size());
    return compoundFile(
        { { "Workbook", head + boundSheet(sheetAt) + tail + bof(0x0010) + sheetRecords + record(0x000A, {}) } });
}

} // namespace qv::test::xls
