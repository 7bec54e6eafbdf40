/*
 * Takes given family IDs out of the tags that end photo file names, by renaming the files. The
 * paths are gathered first; then each tag is split into tokens and rebuilt without the unwanted
 * IDs. Photos without such an ID, or turned down by the caller's filter, appear in none of the
 * result lists.
 */
#include "storage/families/untag.h"

#include "platform/file_system.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv {

UntagResult untagPhotosOf(
    const TaggedPhotoSource& source, const std::set<int32_t>& ids, const std::function<bool(const QString& path)>& only)
{
    UntagResult out;
    if (source.dir.isEmpty() || ids.empty())
        return out;
    // The tag must end the name, with at most one extension after it: "a(#12#P#).jpg" captures
    // "12#P#" and ".jpg".
    static const QRegularExpression tag(QStringLiteral("\\(#((?:(?:[0-9]+|[Pp])#)+)\\)((?:\\.[^.]*)?)\\z"));
    QDirIterator it(source.dir, QDir::Files | QDir::Hidden,
        source.subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList paths;
    // The list is complete before the first rename, because a folder that changes while it is
    // being walked could yield a renamed file again.
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        const QRegularExpressionMatch m = tag.match(name);
        if (!m.hasMatch())
            continue;
        QStringList left;
        bool hit = false, family = false;
        for (const QString& token : m.captured(1).split(u'#', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int32_t id = token.toInt(&ok);
            if (ok && ids.count(id)) {
                hit = true;
                continue;
            }
            // A "P" token fails toInt, so it is carried over but does not count as a family.
            family = family || ok;
            left << token;
        }
        if (!hit || (only && !only(path)))
            continue;
        const QString base = name.left(m.capturedStart(0));
        // Without ID 12, "a(#12#15#P#).jpg" becomes "a(#15#P#).jpg", but "a(#12#P#).jpg" becomes
        // "a.jpg", as "P" alone does not keep a tag.
        const QString renamed = base
            + (family ? QStringLiteral("(#") + left.join(u'#') + QStringLiteral("#)") : QString()) + m.captured(2);
        const QString target = QFileInfo(path).dir().filePath(renamed);
        if (fs::renameNoReplace(path, target) == fs::RenameResult::Done) {
            // Both lists grow together, so the same index in each is the same photo.
            out.untagged << QDir(source.dir).relativeFilePath(target);
            out.formerPaths << QDir::cleanPath(path);
        } else
            out.kept << QDir(source.dir).relativeFilePath(path);
    }
    return out;
}

} // namespace qv
