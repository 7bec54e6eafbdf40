/*
 * Takes "/"-separated path text apart, joins it again, and answers a few questions that need the
 * disk. The name and drive routines work on the element list from nameElements, while lib_PathPart
 * builds its own list, which keeps the root as an element. lib_RelToAbsPath climbs for "../"
 * through lib_PathPart, and lib_DirExists builds on that; isSameOrInsideFolder compares resolved
 * paths instead.
 */
#include "foundation/path_helpers.h"

#include "foundation/conversion.h"
#include "foundation/tokenizer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdlib>

namespace qv {

namespace {

const QChar kSep = u'/';
const QString kRoot = QStringLiteral("/");

// The name routines' elements: no empty ones, a double-quoted run is one element without its quotes.
QStringList nameElements(const QString& path)
{
    // Elements are read from slot 1 on, so slot 0 is left out of the result and 101 slots leave
    // room for 100 elements.
    QStringList parts(101);
    LinePartsOptions o;
    o.separators = kRoot;
    o.quotePairs = QStringLiteral("\"\"");
    const int n = lib_GetLineParts3(path, parts, o);
    return parts.mid(1, n);
}

QString dropLeadingSeparators(QString text)
{
    while (text.startsWith(kSep))
        text.remove(0, 1);
    return text;
}

// Absolute, clean, and with the part that exists resolved through links.
QString resolvedPath(const QString& path)
{
    QString rest;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Missing names move from the end of the path into rest: if /a/link points to /b and holds no
    // "new", /a/link/new/x becomes /b/new/x.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        existing = info.absolutePath();
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    return rest.isEmpty() ? canonical : lib_CombinePath(canonical, rest);
}

} // namespace

QString lib_CombinePath(const QString& a, const QString& b)
{
    const bool aEnds = a.endsWith(kSep);
    const bool bStarts = b.startsWith(kSep);
    if (aEnds && bStarts)
        return a + b.mid(1);
    if (aEnds || bStarts)
        return a + b;
    return a + (!a.isEmpty() && !b.isEmpty() ? kRoot : QString()) + b;
}

QString lib_CurrentDrive()
{
    return lib_DriveFromPath(QDir::currentPath());
}

bool lib_DirExists(const QString& path)
{
    // An empty path would turn into the current drive below and pass as an existing folder.
    if (path.isEmpty())
        return false;
    return QFileInfo(lib_RelToAbsPath(path, QString())).isDir();
}

QString lib_DriveFromPath(const QString& path)
{
    const QString p = lib_RemoveQuotes(path);
    if (!p.startsWith(kSep))
        return {};
    const QStringList e = nameElements(p);
    // A mount point needs all its parts: /media/ann/usb/x gives /media/ann/usb, but /media/ann
    // falls through to the root. The empty first piece of the join supplies the leading separator.
    if (e.size() >= 3 && e[0] == QLatin1String("media"))
        return QStringList { QString(), e[0], e[1], e[2] }.join(kSep);
    if (e.size() >= 4 && e[0] == QLatin1String("run") && e[1] == QLatin1String("media"))
        return QStringList { QString(), e[0], e[1], e[2], e[3] }.join(kSep);
    if (e.size() >= 2 && e[0] == QLatin1String("mnt"))
        return QStringList { QString(), e[0], e[1] }.join(kSep);
    return kRoot;
}

QString lib_ExtractFileName(const QString& path)
{
    const QStringList e = nameElements(lib_RemoveQuotes(path));
    return e.isEmpty() ? QString() : e.last();
}

QString lib_ExtractFileExt(const QString& path)
{
    const QString name = lib_ExtractFileName(path);
    const qsizetype p = name.lastIndexOf(u'.');
    return p >= 0 && p + 1 < name.size() ? name.mid(p + 1) : QString();
}

QString lib_ExtractFileTitle(const QString& path, bool wholePath)
{
    const QString whole = lib_RemoveQuotes(path);
    const QString name = lib_ExtractFileName(whole);
    if (name.isEmpty())
        return {};
    const qsizetype p = name.lastIndexOf(u'.');
    // A point in first place does not count as the start of an extension here: .profile stays
    // whole, although lib_ExtractFileExt gives "profile" for it.
    if (p >= 1)
        return wholePath ? whole.left(whole.lastIndexOf(u'.')) : name.left(p);
    return wholePath ? whole : name;
}

QString lib_PathOnly(QString path, bool withDrive)
{
    path = lib_RemoveQuotes(path);
    const qsizetype last = path.lastIndexOf(kSep);
    if (last < 0)
        return {};
    // The root has no form without its separator.
    const QString folder = last == 0 ? kRoot : path.left(last);
    if (withDrive)
        return folder;
    const QString drive = lib_DriveFromPath(path);
    if (drive == kRoot)
        return folder == kRoot ? QString() : folder;
    // /mnt/usb/docs/f.txt gives /docs. For /mnt/usb itself the folder is /mnt, which does not
    // reach the drive, so the result is empty.
    return folder.startsWith(drive) ? folder.mid(drive.size()) : QString();
}

QString lib_PathPart(const QString& path, int level, bool upTo, bool withoutRoot, bool existing, bool from)
{
    const QString p = lib_RemoveQuotes(path);
    QStringList el;
    int first = 0;
    if (p.startsWith(kSep)) {
        // The root stays in the list so that existence tests see absolute folders.
        el = QStringList { kRoot } + dropLeadingSeparators(lib_Trim(p.mid(1))).split(kSep);
        first = withoutRoot ? 1 : 0;
    } else {
        el = dropLeadingSeparators(lib_Trim(p)).split(kSep);
    }
    const int last = static_cast<int>(el.size()) - 1;

    const auto join = [&](int from_, int to) {
        QString joined;
        for (int i = from_; i <= to; ++i)
            joined = lib_CombinePath(joined, el[i]);
        return joined;
    };
    const auto form = [&](int i) -> QString {
        if (i < first || i > last)
            return {};
        if (upTo)
            return join(first, i);
        if (from)
            return join(i, last);
        return el[i];
    };

    // For /a/b/c the list is "/", a, b, c and last is 3: level 2 gives index 1, or 2 with
    // withoutRoot, and level -2 gives index 2.
    int index = level > 0 ? first + level - 1 : (level < 0 ? last + 1 + level : last);
    QString result = form(index);
    if (!existing)
        return result;
    if (index > last)
        return {};
    // Existence is tested on the path from element 0, whatever form the caller asked for, because
    // a single element or a tail would name another place.
    const auto exists = [&](int i) { return i >= 0 && lib_DirExists(join(0, i)); };
    if (level >= 0)
        return exists(index) ? result : QString();
    // An absolute path stops at index 0 at the latest, since the root exists. A relative path
    // without any existing folder runs below zero until the index outgrows last, and gives "".
    while (!exists(index)) {
        --index;
        if (index >= first)
            result = form(index);
        if (std::abs(index) > last)
            return {};
    }
    return result;
}

QString lib_RelToAbsPath(const QString& path, const QString& base)
{
    const QString up = QStringLiteral("../");
    const int n = lib_CountOccurrences(path, up, kCompareText);
    if (n > 0) {
        QString start = base.isEmpty() ? QDir::currentPath() : base;
        // A trailing separator is not one more level to cut.
        while (start.size() > 1 && start.endsWith(kSep))
            start.chop(1);
        // With base /a/b/c, "../../x" has n = 2 and level -3, which cuts to /a and gives /a/x. The
        // existing flag must stay false: lib_PathPart would otherwise call lib_DirExists, which
        // comes back here.
        const QString cut = lib_PathPart(start, -1 - n, true, false, false, false);
        return lib_CombinePath(cut, path.mid(path.lastIndexOf(up) + up.size()));
    }
    // Without a base, a plain relative path hangs on the current drive, not the current folder;
    // only the "../" branch starts from the current folder.
    if (lib_DriveFromPath(path).isEmpty())
        return lib_CombinePath(base.isEmpty() ? lib_CurrentDrive() : base, path);
    return path;
}

bool isSameOrInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = resolvedPath(path);
    const QString f = resolvedPath(folder);
    if (p == f)
        return true;
    // The closing separator keeps /database from counting as inside /data.
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix);
}

} // namespace qv
