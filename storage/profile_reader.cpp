/*
 * Reads and writes single values in text files made of [section] headers and key=value lines. Each
 * call reads the whole file afresh and keeps nothing for the next. Section and key names match in
 * any case, and only the first section of a name is searched.
 */
#include "storage/profile_reader.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace qv::provisional {

namespace {

QStringList readLines(const QString& file, bool* ok)
{
    QFile f(file);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Pairs go first, or each CRLF would become two line ends. "a\r\nb\r\n" gives a, b and an
    // empty last piece, which is dropped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSection(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    // "[Main]" has its bracket at 5, so 4 characters are taken; without a closing bracket the rest
    // of the line is the name.
    const int end = t.indexOf(QLatin1Char(']'));
    *name = t.mid(1, end < 0 ? -1 : end - 1).trimmed();
    return true;
}

bool isKey(const QString& line, const QString& key, QString* value)
{
    // The first equals sign splits the line, so a value may contain others.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

QString lib_ReadProfileString(
    const QString& section, const QString& key, const QString& defaultValue, const QString& file)
{
    bool ok;
    const QStringList lines = readLines(file, &ok);
    // The default goes through the same trimming, unquoting and cut to 254 characters as a value
    // found.
    QString value = defaultValue.trimmed();
    bool inSection = false;
    for (const QString& line : lines) {
        QString name;
        if (isSection(line, &name)) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString v;
        if (inSection && isKey(line, key, &v)) {
            value = v;
            break;
        }
    }
    // One pair of matching quotes is removed after the trimming, so quotes can protect outer
    // spaces.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value.left(254);
}

bool lib_WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& file)
{
    bool ok;
    QStringList lines = readLines(file, &ok);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionLine = -1, lastInSection = -1, keyLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name, v;
        if (isSection(lines[i], &name)) {
            if (sectionLine >= 0)
                break;
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                sectionLine = lastInSection = i;
        } else if (sectionLine >= 0) {
            // Blank lines do not count, so a new key goes before the gap that precedes the next
            // section: with [A], x=1, blank, [B] it is inserted at index 2.
            if (!lines[i].trimmed().isEmpty())
                lastInSection = i;
            if (isKey(lines[i], key, &v)) {
                keyLine = i;
                break;
            }
        }
    }
    if (keyLine >= 0)
        lines[keyLine] = entry;
    else if (sectionLine >= 0)
        lines.insert(lastInSection + 1, entry);
    else
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    // The old file stays until commit succeeds, and commit returns false if a write failed.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QString& l : lines)
        out.write((l + QStringLiteral("\r\n")).toUtf8());
    return out.commit();
}

} // namespace qv::provisional
