#include "storage/exchange/pass_on.h"

#include "foundation/file_operations.h"
#include "foundation/path_helpers.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/exchange/common.h"
#include "storage/exchange/transfer_sharing.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qv {

using namespace exchange;

namespace {

QString keptFolder()
{
    return lib_CombinePath(GetAppDataDir(), QStringLiteral("Batchfiles to pass on"));
}

QString mailboxFolder()
{
    const QString xfrDir = GetIniSetting(QStringLiteral("BatchXfrDir"));
    return xfrDir.isEmpty() ? QString() : lib_CombinePath(xfrDir, QStringLiteral("Batchfiles"));
}

// The name a file goes on under: the laptop's current file with the time it is kept, as a closed one,
// so that the current file of its next trip never meets it in the transfer folder or a data folder.
QString passOnName(const QString& name)
{
    const QString writer = batchFileWriter(name);
    if (writer.isEmpty() || name != batchCurrentFileName(writer))
        return name;
    return batchClosedFileName(writer, seam<Clock>().now());
}

// Whether the replay here has still to take the file kept under copy (No to "Process it now?").
bool waitingHere(const QString& copy)
{
    const QString name = QFileInfo(copy).fileName();
    const QString writer = batchFileWriter(name);
    for (const QString& there : { name, writer.isEmpty() ? QString() : batchCurrentFileName(writer) }) {
        const QString path = lib_CombinePath(GetAppDataDir(), there);
        if (!there.isEmpty() && QFileInfo::exists(path) && (there == name || sameContent(path, copy)))
            return true;
    }
    return false;
}

} // namespace

bool keepToPassOn(const QStringList& paths)
{
    if (paths.isEmpty() || mailboxFolder().isEmpty() || !batchFilesOn())
        return true;
    const QString kept = keptFolder();
    if (!lib_DirExists(kept))
        reportedMakePath("ImportFromPortableCopy", kept);
    const QStringList keptBefore = filesIn(kept, QStringLiteral("_Batchfile_*.log"));
    QStringList keptNow;
    for (const QString& path : paths) {
        if (std::any_of(keptBefore.begin(), keptBefore.end(), [&](const QString& k) { return sameContent(k, path); }))
            continue;
        const QString copy = lib_CombinePath(kept, passOnName(QFileInfo(path).fileName()));
        const bool copied = reportedCopy("ImportFromPortableCopy", path, copy, true);
        sharingStepReached();
        if (!copied) {
            // The files stay where they are for the next import: a copy kept of them now would go on
            // before this PC replayed them.
            for (const QString& k : std::as_const(keptNow))
                QFile::remove(k);
            return false;
        }
        keptNow << copy;
    }
    return true;
}

int passOnReplayed()
{
    const QString folder = mailboxFolder();
    const QString kept = keptFolder();
    if (folder.isEmpty() || !lib_DirExists(folder) || !lib_DirExists(kept))
        return 0;
    const QString pcName = GetIniSetting(QStringLiteral("PCname"));
    int passed = 0;
    for (const QString& copy : filesIn(kept, QStringLiteral("_Batchfile_*.log"))) {
        const QString name = QFileInfo(copy).fileName();
        if (waitingHere(copy))
            continue;
        const QString there = lib_CombinePath(folder, name);
        const QString identity = sharedFileIdentity(copy);
        if (identity.isEmpty())
            continue;
        if (!QFileInfo::exists(there)) {
            // Marked first: this PC's import never takes it back, whatever cuts the copy short.
            if (!setTakenMark(there, pcName, identity))
                continue;
            if (!reportedCopy("ImportFromPortableCopy", copy, there, false))
                continue;
            sharingStepReached();
        } else if (!sameContent(copy, there)) {
            continue; // another file of that name waits there: the copy waits for it to leave
        } else if (takenMark(there, pcName) != identity && !setTakenMark(there, pcName, identity)) {
            continue;
        }
        QFile::remove(copy);
        sharingStepReached();
        ++passed;
    }
    return passed;
}

} // namespace qv
