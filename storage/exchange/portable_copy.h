#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qv {

// The portable copy's folder of allocated photos: the value of PortCopyOrigCopyDir, a relative one
// taken against the portable copy folder, which is the portable copy's data folder (seen from the
// main PC, PortableCopyXfrDir), so that both sides name the same folder. "" stays "".
QString portableAllocatedDir(const QString& value, const QString& portableFolder);
// This PC's PortCopyOrigCopyDir so resolved, against its own data folder.
QString GetPortCopyOrigCopyDir();
// Why a portable copy cannot move its allocated photos into the folder its PortCopyOrigCopyDir value
// names, or "": the main PC takes them only from a folder it finds at the same place below the
// portable copy's data folder, so the value must be relative and lie strictly inside dataDir, and a
// folder that overlaps the Source Dir would list them, or the Source Dir's own photos, as photos to
// sort or to import. Links are resolved as far as the folders exist; nothing is made. The main PC's
// import judges the portable copy's value by the same rule, with its PCopy Xfr Dir as dataDir.
QString portableAllocatedDirProblem(const QString& value, const QString& dataDir, const QString& srcDir);
// This PC's problem so found, from its settings.
QString GetPortCopyOrigCopyDirProblem();

// Why this PC's own data folder cannot be its PCopy Xfr Dir: the import would take this PC's own
// settings for the portable copy's.
QString ownDataFolderAsPortableText(const QString& folder);

// Where the portable copy's save moves a photo of photoFolder: under allocatedDir at photoFolder's
// path below srcDir (at its top for srcDir itself, or a folder outside it), named fileName; the
// main PC's import puts it back at that path.
QString portableAllocatedPath(
    const QString& allocatedDir, const QString& srcDir, const QString& photoFolder, const QString& fileName);

// Where the rename blocks (NS) of a portable copy's batch files name its photos, by file name: an
// older portable copy moved every photo to the top of its folder of allocated photos, whatever
// subfolder of the source folder it came from.
class PortableNamedPlaces {
public:
    // Reads the blocks of the batch files; a file that cannot be read adds nothing.
    void read(const QStringList& batchFiles);
    // The source argument ("\"-separated, relative to the source folder) a photo at the top of the
    // folder of allocated photos goes back to: its name alone when a block names it at the top of
    // the source folder or none names it, else the last subfolder path named.
    QString placeOf(const QString& fileName) const;

private:
    QSet<QString> m_atTop;
    QHash<QString, QString> m_inSubfolder;
};

} // namespace qv
