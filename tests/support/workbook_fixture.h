/*
 * Builds small xlsx and ods workbooks for tests from strings. Row or table markup is wrapped into
 * complete XML parts, the parts are gathered as a list of archive members, and zipped writes that
 * list into a temporary tree. For xlsx the path runs from xlsxRows through xlsx to zipped, for ods
 * from ods to zipped. Text goes into the XML unescaped, so callers must pass it ready for markup.
 */
#pragma once

#include "temp_tree.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace qv::test {

using Members = std::vector<std::pair<const char*, QByteArray>>;

// Zips the members into a file of the tree and returns its path.
inline QString zipped(const test::TempTree& tree, const QString& name, const Members& members)
{
    const QString path = tree.path(name);
    int error = 0;
    // ZIP_TRUNCATE drops what an archive of the same name held, so a name can be used again within
    // one tree.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [member, data] : members) {
        // The archive reads the buffers when it is closed, while the members still live.
        zip_source_t* src = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        // Once added, the source belongs to the archive. A repeated member name replaces the
        // earlier entry.
        zip_file_add(z, member, src, ZIP_FL_OVERWRITE);
    }
    // The archive is written out here. A failure is recorded for the test, but the path is
    // returned all the same.
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

inline QByteArray xlsxSheet(const QByteArray& rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        + rows + "</sheetData></worksheet>";
}

// The sheet listed first has id 7 and leads through rId3 to kids.xml, while sheet1.xml holds only
// "wrong sheet". A reader must follow the relationships to find the given rows; guessing from file
// names or ids lands on the other sheet.
inline Members xlsx(const QByteArray& sheetRows, const QByteArray& strings)
{
    return {
        { "[Content_Types].xml", "<Types/>" },
        { "xl/workbook.xml",
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Kids" sheetId="7" r:id="rId3"/><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>)" },
        { "xl/_rels/workbook.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Target="worksheets/kids.xml"/></Relationships>)" },
        { "xl/sharedStrings.xml",
            R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + strings + "</sst>" },
        { "xl/worksheets/kids.xml", xlsxSheet(sheetRows) },
        { "xl/worksheets/sheet1.xml",
            xlsxSheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row>)") },
    };
}

// A one-sheet workbook whose rows hold the given cells (column A a text, the others numbers or "b:1").
inline QByteArray xlsxRows(const std::vector<std::vector<QByteArray>>& rows)
{
    QByteArray out;
    for (size_t r = 0; r < rows.size(); ++r) {
        out += "<row r=\"" + QByteArray::number(qulonglong(r + 1)) + "\">";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const QByteArray& v = rows[r][c];
            // An empty value writes no cell but keeps its column: "a", "", "3" gives A1 and C1.
            if (v.isEmpty())
                continue;
            // The column is a single letter, so a row can have at most 26 values, A to Z.
            const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(qulonglong(r + 1));
            // The "b:" test comes first and so holds in column A too. An "s:" prefix makes text in
            // later columns and is cut off there, but column A keeps it as part of its text.
            if (v.startsWith("b:"))
                out += "<c r=\"" + ref + "\" t=\"b\"><v>" + v.mid(2) + "</v></c>";
            else if (c == 0 || v.startsWith("s:"))
                out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + (c == 0 ? v : v.mid(2)) + "</t></is></c>";
            else
                out += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
        }
        out += "</row>";
    }
    return out;
}

// An OpenDocument spreadsheet of the given tables.
inline QByteArray odsContent(const QByteArray& tables)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/"><office:body><office:spreadsheet>)"
        + tables + "</office:spreadsheet></office:body></office:document-content>";
}

inline Members ods(const QByteArray& tables)
{
    // Members are added in list order, which puts mimetype first in the archive, where
    // OpenDocument expects it.
    return { { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" }, { "content.xml", odsContent(tables) } };
}

} // namespace qv::test
