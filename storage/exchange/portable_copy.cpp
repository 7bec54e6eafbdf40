/*
 * Turns the portable copy's PortCopyOrigCopyDir setting into a folder, judges whether that folder
 * can be used, and maps photos into it and back out again. Both directions rest on one resolution
 * of the setting against a given data folder, so the check and the use of a value see the same
 * path. On the way out, a photo keeps its path below the source folder. On the way back, a photo
 * found at the top has no such path, so its place is looked up in what the batch files' rename
 * blocks recorded; those must be read before the first lookup. Nothing here creates or moves a
 * file.
 */
#include "storage/exchange/portable_copy.h"

#include "foundation/conversion.h"
#include "foundation/path_helpers.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/settings.h"

#include <QDir>

namespace qv {

QString portableAllocatedDir(const QString& value, const QString& portableFolder)
{
    const QString v = lib_Trim(value);
    if (v.isEmpty())
        return {};
    return QDir::cleanPath(lib_RelToAbsPath(v, portableFolder));
}

QString GetPortCopyOrigCopyDir()
{
    return portableAllocatedDir(GetIniSetting(QStringLiteral("PortCopyOrigCopyDir")), GetAppDataDir());
}

QString portableAllocatedDirProblem(const QString& value, const QString& dataDir, const QString& srcDir)
{
    const QString v = lib_Trim(value);
    const QString dir = portableAllocatedDir(v, dataDir);
    const QString named
        = QStringLiteral("The folder for the photos this portable copy allocates (PortCopyOrigCopyDir, ");
    if (dir.isEmpty())
        return QStringLiteral("This portable copy's settings do not name the folder for the photos it allocates "
                              "(PortCopyOrigCopyDir).");
    // Tests the text as written, since the resolved dir no longer shows whether the value was
    // relative.
    if (QDir::isAbsolutePath(v))
        return named + v + QStringLiteral(") must be written relative to its data folder (") + dataDir
            + QStringLiteral("): the main PC finds it there.");
    // Two folders that each contain or equal the other are one folder, so this pair of calls is an
    // equality test.
    if (isSameOrInsideFolder(dir, dataDir) && isSameOrInsideFolder(dataDir, dir))
        return named + v + QStringLiteral(") names ") + dir
            + QStringLiteral(", its data folder itself, where its settings and batch files lie: it must name a folder "
                             "inside the data folder, such as Allocated.");
    if (!isSameOrInsideFolder(dir, dataDir) || isSameOrInsideFolder(dataDir, dir)) {
        // lib_RelToAbsPath reads every "../" as one folder up from the data folder, wherever it stands.
        const QString up = v.contains(QLatin1String("../"))
            ? QStringLiteral(" Each \"../\" in it goes one folder up from the data folder, and the name after the "
                             "last one is taken from there.")
            : QString();
        return named + v + QStringLiteral(") names ") + dir
            + QStringLiteral(", which does not lie inside its data folder (") + dataDir
            + QStringLiteral("), where the main PC looks for them.") + up;
    }
    const QString src = lib_Trim(srcDir);
    // Overlap is refused in both directions. An empty srcDir skips the test, which is how the
    // import calls this for the portable copy's value.
    if (!src.isEmpty() && (isSameOrInsideFolder(dir, src) || isSameOrInsideFolder(src, dir)))
        return named + v + QStringLiteral(") names ") + dir
            + QStringLiteral(", which must lie apart from its Source Dir (") + src
            + QStringLiteral("), or the photos it holds would be listed to sort again.");
    return {};
}

QString ownDataFolderAsPortableText(const QString& folder)
{
    return QStringLiteral("The PCopy Xfr Dir (") + folder
        + QStringLiteral(") is this PC's own data folder, whose settings and batch files are this PC's own. It must "
                         "name the portable copy's data folder (on the portable copy, ~/.local/share/Quorvantelmisk) "
                         "as this PC sees it, through a share or the portable copy's disk.");
}

QString GetPortCopyOrigCopyDirProblem()
{
    return portableAllocatedDirProblem(
        GetIniSetting(QStringLiteral("PortCopyOrigCopyDir")), GetAppDataDir(), GetIniSetting(QStringLiteral("SrcDir")));
}

QString portableAllocatedPath(
    const QString& allocatedDir, const QString& srcDir, const QString& photoFolder, const QString& fileName)
{
    const QString base = QDir::cleanPath(allocatedDir);
    const QString rel = srcDir.isEmpty() ? QString() : QDir(QDir::cleanPath(srcDir)).relativeFilePath(photoFolder);
    // With srcDir /p/Src, a photo from /p/Src/2024/May gives "2024/May" and keeps that path; one
    // from /p/Other gives "../Other" and goes to the top. Testing for "../" with its slash lets a
    // subfolder named "..old" pass as a normal one.
    if (rel.isEmpty() || rel == QLatin1String(".") || rel == QLatin1String("..") || rel.startsWith(QLatin1String("../"))
        || QDir::isAbsolutePath(rel))
        return base + u'/' + fileName;
    return base + u'/' + rel + u'/' + fileName;
}

void PortableNamedPlaces::read(const QStringList& batchFiles)
{
    for (const QString& file : batchFiles) {
        QStringList lines;
        if (readBatchLines(file, &lines).result != BatchRead::Result::Ok)
            continue;
        // Lines that are no code (the header, or lines a newer program adds) are passed over.
        for (qsizetype i = 3; i < lines.size();) {
            const std::optional<BatchCode> code = batchCodeFromLine(lines.at(i));
            if (!code) {
                ++i;
                continue;
            }
            const int args = batchArgumentCount(*code);
            // A block cut off at the end of the file lacks some of its arguments and is not
            // recorded.
            if (*code == BatchCode::NS && i + args < lines.size()) {
                const QString& source = lines.at(i + 1);
                const qsizetype cut = source.lastIndexOf(u'\\');
                if (cut < 0)
                    m_atTop.insert(source);
                else
                    m_inSubfolder.insert(source.mid(cut + 1), source);
            }
            // Steps over the arguments too, so that an argument that reads like a code is not
            // taken for a new block.
            i += 1 + args;
        }
    }
}

QString PortableNamedPlaces::placeOf(const QString& fileName) const
{
    // A name seen at the top wins even if a later block puts the same name in a subfolder.
    if (m_atTop.contains(fileName))
        return fileName;
    return m_inSubfolder.value(fileName, fileName);
}

} // namespace qv
