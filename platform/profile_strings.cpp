/*
 * Reads and changes single values in an INI-style text file while keeping the text of its other
 * lines. Reading splits the bytes into lines, finds the first section of the wanted name and
 * returns its first matching key, or the default. Writing checks names and values, reads the whole
 * file, changes the line list in memory through setEntry and then replaces the file. Both share
 * the helpers for lines, sections and keys, so a change to one must suit reading and writing
 * alike.
 */
#include "platform/profile_strings.h"

#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <optional>
#include <vector>

namespace qv {

namespace {

// One line of the file as stored: its bytes without the line end, and the line end itself.
struct Line {
    QByteArray text;
    QByteArray end;
};

// Joining each text with its end gives back the same bytes: "a=1", CR LF, "b" becomes "a=1" with
// CR LF and "b" with an empty end. Empty data gives no lines.
std::vector<Line> splitLines(const QByteArray& data)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype endLen = (c == '\r' && i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
        lines.push_back({ data.mid(start, i - start), data.mid(i, endLen) });
        i += endLen - 1;
        start = i + 1;
    }
    if (start < n)
        lines.push_back({ data.mid(start), QByteArray() });
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The first line may start with a UTF-8 byte-order mark written by an editor.
QByteArray withoutBom(const QByteArray& s, bool firstLine)
{
    // Only the copy used for matching loses the mark; the stored line keeps it and is written back
    // with it.
    return firstLine && s.startsWith("\xEF\xBB\xBF") ? s.mid(3) : s;
}

// Names are trimmed of the same blanks on writing, on reading the file and on asking.
QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

// A name or value as written: QString::fromUtf8 would drop a U+FEFF that starts it, so that a
// name never matched again and a value never read back.
QString decoded(const QByteArray& bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

bool sameName(const QByteArray& stored, const QString& wanted)
{
    return decoded(stored).compare(trimBlanks(wanted), Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> sectionName(const QByteArray& trimmed)
{
    if (!trimmed.startsWith('['))
        return std::nullopt;
    // Cutting at the last bracket keeps inner ones and drops what follows: "[a]b] x" names "a]b".
    const qsizetype close = trimmed.lastIndexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimBlanks(trimmed.mid(1, close - 1));
}

struct Entry {
    QByteArray key;
    QByteArray value;
};

// A line inside a section as key and value; comments and blank lines are none.
std::optional<Entry> entryOf(const QByteArray& trimmed)
{
    if (trimmed.isEmpty() || trimmed.startsWith(';'))
        return std::nullopt;
    // A line without "=" is a key with an empty value; otherwise the first "=" divides, so "a =
    // b=c" gives "a" and "b=c".
    const qsizetype eq = trimmed.indexOf('=');
    if (eq < 0)
        return Entry { trimmed, QByteArray() };
    return Entry { trimBlanks(trimmed.left(eq)), trimBlanks(trimmed.mid(eq + 1)) };
}

QString capped(QString s)
{
    if (s.size() <= kProfileValueMax)
        return s;
    // Counted in UTF-16 units; a pair cut in half would leave a lone surrogate, so its first half
    // goes too.
    qsizetype n = kProfileValueMax;
    if (s.at(n - 1).isHighSurrogate())
        --n;
    s.truncate(n);
    return s;
}

// A default comes back without its trailing blanks.
QString defaultOf(const QString& defaultValue)
{
    qsizetype n = defaultValue.size();
    while (n > 0 && (defaultValue.at(n - 1) == u' ' || defaultValue.at(n - 1) == u'\t'))
        --n;
    return capped(defaultValue.left(n));
}

QString resolvedFile(const QString& file)
{
    return file.isEmpty() ? systemProfileFile() : file;
}

bool writableName(const QString& s)
{
    return !trimBlanks(s).isEmpty() && !s.contains('\r') && !s.contains('\n') && !s.contains(QChar(0));
}

// Sets key in section within the lines, adding the section or the key where missing.
void setEntry(std::vector<Line>& lines, const QString& section, const QString& key, const QString& value)
{
    const QByteArray crlf("\r\n");
    std::optional<size_t> header;
    std::optional<size_t> keyLine;
    // The last non-blank line of the section: a new key goes right after it, ahead of the blank
    // lines that part it from the next section.
    size_t lastFilled = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArray t = trimBlanks(withoutBom(lines[i].text, i == 0));
        if (const auto name = sectionName(t)) {
            // Any header after the matching one ends the search, just as in lib_ReadProfileString,
            // so that a key is changed where it would be read.
            if (header)
                break;
            if (sameName(*name, section)) {
                header = i;
                lastFilled = i;
            }
            continue;
        }
        if (!header)
            continue;
        if (!t.isEmpty())
            lastFilled = i;
        const auto entry = entryOf(t);
        if (entry && sameName(entry->key, key)) {
            keyLine = i;
            break;
        }
    }

    if (keyLine) {
        // Keep the key as the file spells it and whatever stood before it on the line.
        Line& line = lines[*keyLine];
        // "  Key = old" becomes "  Key=new": indent and spelling stay, blanks before the "=" and
        // the old value go.
        const qsizetype eq = line.text.indexOf('=');
        QByteArray head = eq < 0 ? line.text : line.text.left(eq);
        while (!head.isEmpty() && isBlank(head.back()))
            head.chop(1);
        line.text = head + '=' + value.toUtf8();
        line.end = crlf;
        return;
    }
    const QByteArray entry = trimBlanks(key).toUtf8() + '=' + value.toUtf8();
    if (header) {
        // A last line without a line end would otherwise run together with the new entry.
        if (lines[lastFilled].end.isEmpty())
            lines[lastFilled].end = crlf;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled) + 1, Line { entry, crlf });
    } else {
        if (!lines.empty() && lines.back().end.isEmpty())
            lines.back().end = crlf;
        lines.push_back({ '[' + trimBlanks(section).toUtf8() + ']', crlf });
        lines.push_back({ entry, crlf });
    }
}

} // namespace

QString systemProfileFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quorvantelmisk/WIN.INI");
}

QString lib_ReadProfileString(
    const QString& section, const QString& key, const QString& defaultValue, const QString& file, ReadResult* read)
{
    QByteArray data;
    const ReadResult result = readRegularFile(resolvedFile(file), kMaxProfileFileBytes, &data);
    if (read)
        *read = result;
    // Any failure to read gives the default; only read tells the caller why.
    if (result != ReadResult::Ok)
        return defaultOf(defaultValue);
    const std::vector<Line> lines = splitLines(data);
    bool inSection = false;
    bool sectionSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArray t = trimBlanks(withoutBom(lines[i].text, i == 0));
        if (const auto name = sectionName(t)) {
            // The first matching section is the only one looked at.
            if (sectionSeen)
                break;
            inSection = sameName(*name, section);
            sectionSeen = inSection;
            continue;
        }
        if (!inSection)
            continue;
        const auto entry = entryOf(t);
        if (!entry || !sameName(entry->key, key))
            continue;
        QByteArray v = entry->value;
        // Takes off one matching pair of quotes, which lets a stored value keep its outer blanks;
        // a lone quote character is too short and stays.
        if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
            v = v.mid(1, v.size() - 2);
        // A key that is present but empty returns an empty string, not the default.
        return capped(decoded(v));
    }
    return defaultOf(defaultValue);
}

bool lib_WriteProfileString(
    const QString& section, const QString& key, const QString& value, const QString& file, QString* reason)
{
    return lib_WriteProfileStrings(section, { { key, value } }, file, reason);
}

bool lib_WriteProfileStrings(
    const QString& section, const QList<ProfileEntry>& entries, const QString& file, QString* reason)
{
    if (reason)
        reason->clear();
    if (!writableName(section) || section.contains(']'))
        return false;
    // All entries are checked before the file is touched. A key with "=" would be cut at it on
    // reading, and one starting with "[" or ";" could be taken for a header or comment.
    for (const ProfileEntry& e : entries) {
        if (!writableName(e.key) || e.key.contains('=') || trimBlanks(e.key).startsWith('[')
            || trimBlanks(e.key).startsWith(';'))
            return false;
        if (e.value.contains('\r') || e.value.contains('\n') || e.value.contains(QChar(0)))
            return false;
    }
    const QString path = resolvedFile(file);

    QByteArray data;
    const ReadResult read = readRegularFile(path, kMaxProfileFileBytes, &data);
    // A missing file is created by the save below. Any other failure must stop here, or contents
    // that could not be read would be replaced by the new entries alone.
    if (read != ReadResult::Ok && read != ReadResult::Missing)
        return false;
    std::vector<Line> lines = splitLines(data);
    // Each entry sees the lines left by the one before, so a section added for the first is found
    // for the next, and of two values for the same key the last wins.
    for (const ProfileEntry& e : entries)
        setEntry(lines, section, e.key, e.value);

    QByteArray out;
    out.reserve(data.size() + 64);
    for (const Line& l : lines)
        out += l.text + l.end;
    if (out.size() > kMaxProfileFileBytes) {
        // The next read would refuse the whole file.
        if (reason)
            *reason = QStringLiteral("the file would be larger than %1 MB").arg(kMaxProfileFileBytes / (1024 * 1024));
        return false;
    }

    // QSaveFile writes to a temporary file that takes the place of path only in commit, so a
    // failure before then leaves the old file.
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly))
        return false;
    if (save.write(out) != out.size()) {
        save.cancelWriting();
        return false;
    }
    return save.commit();
}

} // namespace qv
