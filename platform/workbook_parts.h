#pragma once

// The readers behind readFirstWorksheet: one per kind of workbook, over the pieces they share.

#include "platform/workbook.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <zip.h>

namespace qv::workbook {

// What one read is after and what it may spend.
struct ReadJob {
    QString fileName; // for the messages
    int rows = 0;
    int columns = 0;
    WorkbookLimits limits;
};

[[noreturn]] void fail(const QString& text);
// A refusal for breaking a bound of the parse; what says which one.
[[noreturn]] void failLimit(const ReadJob& job, const QString& what);
[[noreturn]] void failProtected();

// Appends to a cell's text, refusing beyond the text one cell may keep.
void appendCellText(QString& text, QStringView more, const ReadJob& job);

// Counts what a reader has read against a bound and refuses beyond it.
class Budget {
public:
    Budget(const ReadJob& job, qint64 max, QString what)
        : m_job(job)
        , m_max(max)
        , m_what(std::move(what))
    {
    }
    void spend(qint64 n = 1)
    {
        m_used += n;
        if (m_used > m_max)
            failLimit(m_job, m_what);
    }

private:
    const ReadJob& m_job;
    qint64 m_max;
    qint64 m_used = 0;
    QString m_what;
};

// The cells of the rectangle that name a text of the workbook's shared table: one entry a cell, however
// often a damaged sheet names the same cell. Rows and columns from 1.
class SharedTextCells {
public:
    SharedTextCells(int rows, int columns);
    void name(int row, int column, qint64 index);
    void clear(int row, int column) { name(row, column, -1); }
    bool empty() const { return m_named == 0; }
    // Text index -> row and column, in the order of the indexes.
    std::multimap<qint64, std::pair<int, int>> byIndex() const;

private:
    int m_columns;
    std::vector<qint64> m_index; // -1 for none
    qint64 m_named = 0;
};

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A zipped workbook. Members are found ignoring case and unpacked in bounded steps whatever size the
// archive claims for them; all members together may unpack to the job's total.
class ZipArchive {
public:
    // Takes ownership of source in every case.
    ZipArchive(zip_source_t* source, const ReadJob& job);
    bool has(const QString& name) const { return locate(name) >= 0; }
    // The member whole, for the small ones.
    QByteArray read(const QString& name);
    // The member as a stream, for the large ones; the device lives as long as the archive.
    class Member;
    std::unique_ptr<Member> open(const QString& name);

private:
    friend class Member;
    zip_int64_t locate(const QString& name) const;
    void count(qint64 bytes, qint64 entryBytes);
    const ReadJob& m_job;
    std::unique_ptr<zip_t, ZipCloser> m_zip;
    qint64 m_total = 0;
};

class ZipArchive::Member : public QIODevice {
public:
    Member(ZipArchive& archive, zip_file_t* file, QString name);
    bool isSequential() const override { return true; }
    // Why the last read failed, or empty; the XML reader only sees the end of the data.
    const QString& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ZipArchive& m_archive;
    std::unique_ptr<zip_file_t, ZipFileCloser> m_file;
    QString m_name;
    qint64 m_read = 0;
    QString m_failure;
};

// A pull reader over one XML member that refuses a document type declaration (and so any entity) and
// bounds the nesting and the count of elements.
class XmlReader {
public:
    XmlReader(QIODevice* device, const ReadJob& job, const ZipArchive::Member* member = nullptr);
    explicit XmlReader(const QByteArray& data, const ReadJob& job);

    // The next start element, end element or text; NoToken at the end of the document.
    QXmlStreamReader::TokenType next();
    // Moves to the next start element; false at the end.
    bool nextStart();
    // Reads past the end of the element just started.
    void skipElement();
    // The text of the element just started and all its children.
    QString allText();

    int depth() const { return m_depth; }
    QStringView name() const { return m_xml.name(); }
    QStringView namespaceUri() const { return m_xml.namespaceUri(); }
    QStringView text() const { return m_xml.text(); }
    QXmlStreamAttributes attributes() const { return m_xml.attributes(); }
    bool isWhitespace() const { return m_xml.isWhitespace(); }

private:
    void check();
    QXmlStreamReader m_xml;
    const ReadJob& m_job;
    const ZipArchive::Member* m_member;
    int m_depth = 0;
    qint64 m_elements = 0;
};

WorkbookGrid readXlsx(ZipArchive& zip, const ReadJob& job);
WorkbookGrid readOds(ZipArchive& zip, const ReadJob& job);
// A workbook in the compound-file container of the older Office programs: .xls of Excel 5 to 2003
// (an Office 2007 workbook saved with a password also comes in that container).
WorkbookGrid readXls(const QByteArray& file, const ReadJob& job);
// Fails with the message for Excel 2, 3 and 4, whose files are a bare record stream (no compound
// file), when head starts like one.
void failIfOldBiffStream(QByteArrayView head);

} // namespace qv::workbook
