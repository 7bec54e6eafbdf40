/*
 * Turns photo commands into text blocks and appends them to this PC's batch file, which another PC
 * reads. A block takes one path through the code: batchArguments makes full paths relative,
 * formatBatchBlock lays out the lines, and BatchFileWriter sets an identity line before them and
 * family lines after them, then writes. A value that could not be read back unchanged yields
 * nothing, and the writer then refuses the block. BatchFileWriter::open has to succeed before add
 * or addAll, as it stores the two folders that the relative paths start from. The rest names the
 * files, closes the current one by renaming it and clears old copies away.
 */
#include "storage/batch/file.h"

#include "foundation/conversion.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <cstdio>
#include <fcntl.h>

namespace qv {

namespace {

struct CodeInfo {
    BatchCode code;
    const char* text;
    int arguments;
};

// Rows stand in the order of the BatchCode enumerators, since info() uses the enum value as the
// index: DS has the value 2 and finds the third row. A new code needs its row at the same
// position.
constexpr std::array<CodeInfo, 9> kCodes { {
    { BatchCode::CS, "CS", 2 },
    { BatchCode::NS, "NS", 2 },
    { BatchCode::DS, "DS", 1 },
    { BatchCode::MS, "MS", 1 },
    { BatchCode::RSL, "RSL", 1 },
    { BatchCode::RSR, "RSR", 1 },
    { BatchCode::DTF, "DTF", 1 },
    { BatchCode::DTD, "DTD", 1 },
    { BatchCode::NTD, "NTD", 2 },
} };

const CodeInfo& info(BatchCode code)
{
    return kCodes[static_cast<size_t>(code)];
}

const QString kPrefix = QStringLiteral("_Batchfile_");

bool hasControlOrBackslash(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
            return true;
    }
    return false;
}

// Where an argument of a code comes from.
enum class ArgKind { Source, Target, Name };

// The default stands for DS, MS, RSL and RSR. A code added without its own case would have its
// arguments taken as paths under the source folder.
ArgKind argKind(BatchCode code, int index)
{
    switch (code) {
    case BatchCode::CS:
        return index == 0 ? ArgKind::Source : ArgKind::Target;
    case BatchCode::NS:
        return index == 0 ? ArgKind::Source : ArgKind::Name;
    case BatchCode::DTF:
        return ArgKind::Target;
    case BatchCode::DTD:
    case BatchCode::NTD:
        return ArgKind::Name;
    default:
        return ArgKind::Source;
    }
}

} // namespace

QString batchCodeText(BatchCode code)
{
    return QLatin1String(info(code).text);
}

std::optional<BatchCode> batchCodeFromLine(const QString& line)
{
    // The codes have two or three characters, so other lengths are turned away before the table is
    // searched. A longer code would need this bound raised.
    if (line.size() < 2 || line.size() > 3)
        return std::nullopt;
    for (const CodeInfo& c : kCodes) {
        if (line == QLatin1String(c.text))
            return c.code;
    }
    return std::nullopt;
}

int batchArgumentCount(BatchCode code)
{
    return info(code).arguments;
}

QString batchCurrentFileName(const QString& pcName)
{
    return kPrefix + QStringLiteral("999999999999_") + pcName + QStringLiteral(".log");
}

QString batchClosedFileName(const QString& pcName, const QDateTime& closedAt)
{
    // The time fills twelve digits, as the nines do in the current file's name. isBatchFileOfPc
    // counts on that width, and by name the current file sorts after the closed ones of the same
    // PC.
    return kPrefix + closedAt.toString(QStringLiteral("yyMMddHHmmss")) + u'_' + pcName + QStringLiteral(".log");
}

QString batchDoneCopyName(const QString& batchFileName, const QDateTime& processedAt)
{
    // The time put in front has ten digits, down to the minute. setBatchfileNameIn cuts off ten
    // characters to get the batch file's name back, so the two must change together.
    return processedAt.toString(QStringLiteral("yyMMddHHmm")) + batchFileName;
}

bool isBatchFileOfPc(const QString& fileName, const QString& pcName)
{
    const QString tail = u'_' + pcName + QStringLiteral(".log");
    // The exact length keeps PC names apart that end alike: for PC "B", a file of PC "A_B" also
    // ends in "_B.log", but it is two characters too long.
    return fileName.size() == kPrefix.size() + 12 + tail.size() && fileName.startsWith(kPrefix)
        && fileName.endsWith(tail);
}

QStringList splitBatchLines(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        // Searching bytes before decoding is sound because UTF-8 never uses the CR or LF byte
        // inside a longer character. "a", CR LF, LF, "b" gives "a", an empty line and "b": the CR
        // takes its LF along, and the second LF ends a line of its own.
        if (c != '\r' && c != '\n')
            continue;
        lines << QString::fromUtf8(bytes.constData() + start, i - start);
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << QString::fromUtf8(bytes.constData() + start, n - start);
    return lines;
}

std::optional<QString> relativeBatchPath(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return std::nullopt;
    QString base = QDir::cleanPath(folder);
    const QString full = QDir::cleanPath(path);
    // With the slash, "/p/photos2/a.jpg" does not pass as lying under "/p/photos". The root folder
    // already ends in one.
    if (!base.endsWith(u'/'))
        base += u'/';
    if (!full.startsWith(base) || full.size() == base.size())
        return std::nullopt;
    // Both paths are compared as text, without following links or asking whether the file exists.
    // Folder "/p" and path "/p/x/../a/b.jpg" give "a\b.jpg".
    const QStringList parts = full.mid(base.size()).split(u'/');
    for (const QString& part : parts) {
        if (!isWritableBatchName(part))
            return std::nullopt;
    }
    return parts.join(u'\\');
}

bool isWritableBatchName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !hasControlOrBackslash(name);
}

// A photo called just "MS" in the top folder is refused, while "sub\MS" passes, as the whole line
// is compared with the codes.
std::optional<QByteArray> formatBatchBlock(BatchCode code, const QStringList& arguments)
{
    if (arguments.size() != batchArgumentCount(code))
        return std::nullopt;
    QByteArray out = QByteArray(info(code).text) + "\r\n";
    for (const QString& a : arguments) {
        // A line that reads as a code would end the block for a reader.
        if (a.isEmpty() || a.contains(u'\r') || a.contains(u'\n') || batchCodeFromLine(a))
            return std::nullopt;
        out += a.toUtf8() + "\r\n";
    }
    return out;
}

// The result is complete or absent. With the folders "/s" and "/t", CS given "/s/a.jpg" and
// "/t/b.jpg" returns "a.jpg" and "b.jpg".
std::optional<QStringList> batchArguments(
    BatchCode code, const QStringList& given, const QString& srcDir, const QString& tgtDir)
{
    if (given.size() != batchArgumentCount(code))
        return std::nullopt;
    QStringList out;
    for (int i = 0; i < given.size(); ++i) {
        switch (argKind(code, i)) {
        case ArgKind::Source:
        case ArgKind::Target: {
            const auto rel = relativeBatchPath(argKind(code, i) == ArgKind::Source ? srcDir : tgtDir, given[i]);
            if (!rel)
                return std::nullopt;
            out << *rel;
            break;
        }
        case ArgKind::Name:
            if (!isWritableBatchName(given[i]))
                return std::nullopt;
            out << given[i];
            break;
        }
    }
    return out;
}

QByteArray batchHeader(const QString& srcDir, const QString& tgtDir)
{
    return srcDir.toUtf8() + "\r\n" + tgtDir.toUtf8() + "\r\n" + kBatchHeaderCount + "0\r\n";
}

bool batchFilesOn(const QString& createBatchsValue)
{
    const Variant v = lib_Val(Variant(createBatchsValue));
    return v.isNumber() && v.toDouble() == 1.0;
}

bool BatchFileWriter::open(const QString& path, const QString& srcDir, const QString& tgtDir)
{
    close();
    m_srcDir = srcDir;
    m_tgtDir = tgtDir;
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: a write that fails must not leave bytes behind for a later flush to add.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // Only an empty file gets a header. That is why a header cut short is wiped back to size 0:
    // the next open then writes it anew instead of appending blocks after a broken one.
    if (file->size() == 0) {
        const QByteArray header = batchHeader(srcDir, tgtDir);
        if (file->write(header) != header.size()) {
            file->resize(0);
            return false;
        }
    }
    // Handed over last, so after a failed open the writer counts as closed.
    m_file = std::move(file);
    return true;
}

namespace {

BatchFamilyLines gFamilyLines = nullptr;

QByteArray familyLines(const QString& code, const QStringList& arguments)
{
    return gFamilyLines ? gFamilyLines(code, arguments) : QByteArray();
}

} // namespace

void setBatchFamilyLines(BatchFamilyLines lines)
{
    gFamilyLines = lines;
}

bool BatchFileWriter::addAll(const std::vector<std::pair<BatchCode, QStringList>>& blocks,
    const std::vector<std::optional<PhotoIdentity>>& photos)
{
    if (!isOpen())
        return false;
    // Blocks are gathered in memory first, so one that cannot be written, even the last, makes the
    // call return before the file is touched.
    QByteArray bytes;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& [code, arguments] = blocks[i];
        const auto args = batchArguments(code, arguments, m_srcDir, m_tgtDir);
        const auto block = args ? formatBatchBlock(code, *args) : std::nullopt;
        if (!block)
            return false;
        // photos may be shorter than blocks; the blocks beyond its end go without an identity.
        if (i < photos.size() && photos[i] && carriesIdentity(code))
            bytes += identityLine(*photos[i]).toLatin1() + "\r\n";
        bytes += *block + familyLines(batchCodeText(code), *args);
    }
    const qint64 before = m_file->size();
    if (m_file->write(bytes) == bytes.size() && m_file->flush())
        return true;
    // What is still buffered must not reach the file later: close, cut back, open again.
    const QString path = m_file->fileName();
    m_file->close();
    QFile::resize(path, before);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append))
        m_file.reset();
    return false;
}

bool BatchFileWriter::add(BatchCode code, const QStringList& arguments, const std::optional<PhotoIdentity>& photo)
{
    if (!isOpen())
        return false;
    const auto args = batchArguments(code, arguments, m_srcDir, m_tgtDir);
    if (!args)
        return false;
    auto block = formatBatchBlock(code, *args);
    if (!block)
        return false;
    // The identity must stand directly before the code line, as blockIdentity looks at that one
    // line only. Family lines therefore go to the block's end.
    if (photo && carriesIdentity(code))
        block->prepend(identityLine(*photo).toLatin1() + "\r\n");
    *block += familyLines(batchCodeText(code), *args);
    // Whole or not at all: a block cut short (a full disk) would run into the next one and the
    // other PC would read a different command.
    const qint64 before = m_file->size();
    if (m_file->write(*block) == block->size())
        return true;
    m_file->resize(before);
    return false;
}

void BatchFileWriter::close()
{
    if (m_file)
        m_file->close();
    m_file.reset();
}

bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // The kernel checks and renames in one step, so a file that appears at the target after the
    // caller's own check is still kept. A file system without support for the flag makes the call
    // fail.
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0;
}

QString setBatchfileNameIn(const QString& dataDir, const QString& pcName, bool close, const QDateTime& now)
{
    const QString current = QDir(dataDir).filePath(batchCurrentFileName(pcName));
    if (!close || !QFileInfo::exists(current))
        return current;
    // A name this PC gave a file before (closed in the same second) may still wait in the transfer
    // folder, where the new file could never go; the next second then names it.
    QSet<QString> used;
    const QDir done(QDir(dataDir).filePath(QLatin1String(kBatchDoneFolder)));
    for (const QString& entry : done.entryList(QDir::Files | QDir::Hidden | QDir::System))
        used.insert(entry.mid(10));
    QDateTime at = now;
    for (int tries = 0; tries < 100; ++tries, at = at.addSecs(1)) {
        const QString closed = batchClosedFileName(pcName, at);
        const QString path = QDir(dataDir).filePath(closed);
        // exists() follows links and is false for one that points nowhere, though its name is
        // taken; isSymLink catches that case.
        if (!used.contains(closed) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            // The loop ends here whether or not the rename worked. After a success the returned
            // path names no file, and the next open creates it with a new header.
            renameNoReplace(current, path);
            break;
        }
    }
    return current;
}

void cleanupOldBatchfilesIn(const QString& dataDir, const QDateTime& now)
{
    const QDir done(QDir(dataDir).filePath(QLatin1String(kBatchDoneFolder)));
    if (!done.exists())
        return;
    const QDateTime midnight(now.date(), QTime(0, 0));
    // The product is 2,678,400,000, more than a 32-bit int holds, hence the LL on the first
    // factor. A file exactly this old stays; one millisecond more and it goes.
    constexpr qint64 kMaxAgeMs = 31LL * 24 * 3600 * 1000;
    const QFileInfoList files = done.entryInfoList(
        { QStringLiteral("*_Batchfile_*.log") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& f : files) {
        if (f.lastModified().msecsTo(midnight) > kMaxAgeMs)
            seam<RecycleBin>().moveToTrash(f.filePath(), nullptr);
    }
}

} // namespace qv
