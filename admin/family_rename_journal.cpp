/*
 * Saves and reads back one pending family rename as UTF-8 text, one value per line. After the
 * version come sections that open with a name and a count: "rows" with five lines an entry,
 * "folders" and "names" with two, "undos" with three, and last "batch 2" with the batch file and
 * its size. LineReader walks the lines once, front to back, so the reader must ask for the values
 * in exactly the order the writer adds them.
 */
#include "admin/family_rename_journal.h"

#include "platform/regular_file.h"
#include "storage/batch/file.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>

namespace qv {

namespace {

const QString kVersion = QStringLiteral("v1");
constexpr qint64 kMaxJournalBytes = 16 << 20;

// Reads the lines back in order; any fault makes the whole read fail.
class LineReader {
public:
    explicit LineReader(QStringList lines)
        : m_lines(std::move(lines))
    {
    }
    // Once the lines have run out, further calls give none as well, so of several values read in a
    // row the last one tells whether they were all there.
    std::optional<QString> text()
    {
        if (m_at >= m_lines.size())
            return std::nullopt;
        return m_lines[m_at++];
    }
    std::optional<qint64> number()
    {
        const auto line = text();
        bool ok = false;
        const qint64 value = line ? line->toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    // The count after a section's name; none when the name differs.
    std::optional<qint64> section(const char* name)
    {
        const auto line = text();
        if (!line || !line->startsWith(QLatin1String(name) + QLatin1Char(' ')))
            return std::nullopt;
        bool ok = false;
        const qint64 n = line->mid(int(qstrlen(name)) + 1).toLongLong(&ok);
        // An entry takes at least one line, so a count above the number of lines in the file
        // cannot be true.
        return ok && n >= 0 && n <= m_lines.size() ? std::optional<qint64>(n) : std::nullopt;
    }
    bool atEnd() const { return m_at == m_lines.size(); }

private:
    QStringList m_lines;
    qsizetype m_at = 0;
};

bool readPairs(LineReader& in, const char* name, std::vector<FolderRename>& out)
{
    const auto n = in.section(name);
    if (!n)
        return false;
    for (qint64 i = 0; i < *n; ++i) {
        const auto from = in.text();
        const auto to = in.text();
        if (!from || !to)
            return false;
        out.push_back({ *from, *to });
    }
    return true;
}

} // namespace

QString familyRenameJournalPath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_FamilyRename.log"));
}

bool writeFamilyRenameJournal(const QString& path, const FamilyRenameRecord& record)
{
    QStringList lines { kVersion, QStringLiteral("rows %1").arg(record.rows.size()) };
    for (const auto& r : record.rows)
        lines << QString::number(r.id) << r.oldFirst << r.oldLast << r.newFirst << r.newLast;
    // Both sections have the same form. Their order here has to match the order of the two
    // readPairs calls in the reader.
    for (const auto& [name, pairs] :
        { std::pair { "folders", &record.folders }, std::pair { "names", &record.names } }) {
        lines << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(pairs->size());
        for (const FolderRename& p : *pairs)
            lines << p.from << p.to;
    }
    lines << QStringLiteral("undos %1").arg(record.undoEdits.size());
    for (const UndoTargetEdit& e : record.undoEdits)
        lines << QString::number(e.row) << e.from << e.to;
    lines << QStringLiteral("batch 2") << record.batchFile << QString::number(record.batchSize);
    QByteArray text;
    for (const QString& line : lines) {
        // A line break inside a value would push everything after it out of step, so the whole
        // record is refused before the file is opened.
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            return false;
        text += line.toUtf8() + "\r\n";
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    // Drops the unfinished temporary file, so an older record at path stays as it was.
    file.cancelWriting();
    return false;
}

std::optional<FamilyRenameRecord> readFamilyRenameJournal(const QString& path, QString* why)
{
    QByteArray bytes;
    const ReadResult result = readRegularFile(path, kMaxJournalBytes, &bytes);
    if (result != ReadResult::Ok) {
        *why = result == ReadResult::Missing ? QString() : readResultText(result, kMaxJournalBytes);
        return std::nullopt;
    }
    *why = QStringLiteral("it is damaged");
    LineReader in(splitBatchLines(bytes));
    if (in.text() != kVersion)
        return std::nullopt;
    FamilyRenameRecord record;
    const auto rows = in.section("rows");
    if (!rows)
        return std::nullopt;
    for (qint64 i = 0; i < *rows; ++i) {
        const auto id = in.number();
        // These are initialised from left to right, in the order the lines were written. Testing
        // newLast alone therefore covers the three texts before it.
        const auto oldFirst = in.text(), oldLast = in.text(), newFirst = in.text(), newLast = in.text();
        if (!id || !newLast || *id < 1 || *id > INT32_MAX)
            return std::nullopt;
        record.rows.push_back({ int32_t(*id), *oldFirst, *oldLast, *newFirst, *newLast });
    }
    if (!readPairs(in, "folders", record.folders) || !readPairs(in, "names", record.names))
        return std::nullopt;
    const auto undos = in.section("undos");
    if (!undos)
        return std::nullopt;
    for (qint64 i = 0; i < *undos; ++i) {
        const auto row = in.number();
        const auto from = in.text(), to = in.text();
        if (!row || !to || *row < 1 || *row > 1000)
            return std::nullopt;
        record.undoEdits.push_back({ qint16(*row), *from, *to });
    }
    // Here the count is the number of lines that follow, not of entries.
    if (in.section("batch") != 2)
        return std::nullopt;
    const auto batchFile = in.text();
    const auto batchSize = in.number();
    // The size is read after the file name, so its presence proves both. Lines left over also make
    // the record damaged.
    if (!batchSize || !in.atEnd())
        return std::nullopt;
    record.batchFile = *batchFile;
    record.batchSize = *batchSize;
    // why has held the damage text since the file was read, so each return above reports it; only
    // a whole record clears it.
    why->clear();
    return record;
}

} // namespace qv
