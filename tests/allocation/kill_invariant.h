#pragma once

#include "allocation/undos.h"
#include "fakes.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/replay/replay.h"
#include "storage/replay/ops.h"
#include "storage/progress_protocol.h"
#include "temp_tree.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace qv::test {

// The folders and records of one PC after a run killed at any instant and the next start-up.
struct KillWorld {
    QString src, tgt;
    QStringList dataFolders; // searched for temporaries too
    QString batchFile; // the batch file that records the copies ("" when none does)
    QString undoFile; // the undo file that records them ("" when none does)
    QMap<qint32, QString> families; // family ID -> folder name below tgt
    QStringList photos; // tag-free names of the photos in src
    bool saved = false; // a save: each photo saved whole or not at all, its blocks once
    QString undoneTag {}; // an undo of a save with this tag: an untagged photo has its undo blocks once
    bool journalsMayStay = false; // a recovery kept work for the next start
    QString portableFolder {}; // a portable copy's folder of saved photos: they stand there under
    QString portableTag {}; // their own names for photos saved with this tag
    QString sub {}; // "/name" of the subfolder below each family folder, "" for none
    QStringList foreignFiles {}; // files in the family folders that no save made
    bool batchOnly = false; // the copies are made on another PC
    bool once = false; // no block in the batch file and no row in the undo file is written twice
    // The resizing both PCs are set to: a copy resized otherwise is another copy than the one a DTF names.
    bool resized = false;
    qint16 resizeSize = 0, resizeQuality = 0;
    QString resizeExcluded {};
};

// IMG.jpg with the tag before its extension.
inline QString taggedNameOf(const QString& name, const QString& tag)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? name + tag : name.left(dot) + tag + name.mid(dot);
}

// The family IDs of a photo's allocation tag.
inline QSet<qint32> tagFamilies(const QString& fileName)
{
    QSet<qint32> out;
    const qsizetype from = fileName.indexOf(QStringLiteral("(#"));
    const qsizetype to = fileName.indexOf(QStringLiteral("#)"));
    if (from < 0 || to < from)
        return out;
    for (const QString& token : fileName.mid(from + 2, to - from - 2).split('#'))
        if (bool ok = false; token.toInt(&ok), ok)
            out.insert(token.toInt());
    return out;
}

// Names that only a run cut short leaves: copies and files under their temporary names, the
// save and undo journals.
inline bool isLeftTemporary(const QString& name, bool journals = true)
{
    static const QRegularExpression temp(QStringLiteral("(\\.~\\d+$)|(\\.[A-Za-z0-9]{6}$)"));
    static const QRegularExpression journal(QStringLiteral("^(Save|Undo) journal( \\d+)?\\.txt$"));
    return (temp.match(name).hasMatch() && !name.endsWith(QLatin1String(".jpg")))
        || (journals && journal.match(name).hasMatch());
}

// What a start-up clears before its recovery: the temporaries a kill left in a data folder (the
// journals stay for the recovery).
inline void clearLeftTemporaries(const QString& folder)
{
    const QDir data(folder);
    for (const QString& name : data.entryList(QDir::Files | QDir::Hidden))
        if (isLeftTemporary(name, false))
            QFile::remove(data.filePath(name));
}

// Every way the state breaks the rules: every photo whole under its old or its tagged name (not
// both, not neither); a family folder holds a copy of a photo only when the photo is tagged with
// that family and the undo file (when given) and the batch file (when given) record the copy; no
// temporary is left. For a save also: a tagged photo has all its copies, and its blocks are in
// the batch file once; an untagged one has none.
inline QStringList killInvariantFaults(const KillWorld& w)
{
    QStringList faults;
    QMap<QString, QString> current; // tag-free name -> current path
    for (QDirIterator it(w.src, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString name = RemoveFamIDs(QFileInfo(path).fileName());
        if (!w.photos.contains(name))
            continue;
        if (current.contains(name))
            faults << QStringLiteral("%1 twice: %2 and %3").arg(name, current[name], path);
        current[name] = path;
    }
    if (!w.portableFolder.isEmpty())
        for (const QString& name : QDir(w.portableFolder).entryList(QDir::Files)) {
            if (!w.photos.contains(name))
                continue;
            if (current.contains(name))
                faults << QStringLiteral("%1 twice: %2 and the portable copy's folder").arg(name, current[name]);
            current[name] = w.portableFolder + '/' + name;
        }
    for (const QString& name : w.photos)
        if (!current.contains(name))
            faults << name + QStringLiteral(" lost");

    const auto portable
        = [&](const QString& path) { return !w.portableFolder.isEmpty() && path.startsWith(w.portableFolder + '/'); };
    // The tag a photo stands for, and its name as the save's blocks and rows give it.
    const auto tagsOf
        = [&](const QString& path) { return tagFamilies(portable(path) ? w.portableTag : QFileInfo(path).fileName()); };
    const auto savedName = [&](const QString& path) {
        return portable(path) ? taggedNameOf(QFileInfo(path).fileName(), w.portableTag) : QFileInfo(path).fileName();
    };
    // The batch file's blocks, as relative argument lines.
    QMap<QString, int> blocks;
    if (!w.batchFile.isEmpty()) {
        QStringList lines;
        readBatchLines(w.batchFile, &lines);
        for (qsizetype i = 3; i < lines.size();) {
            // A photo's identity stands right before its block.
            if (identityFromLine(lines[i]) && i + 1 < lines.size() && batchCodeFromLine(lines[i + 1])) {
                ++i;
                continue;
            }
            const auto code = batchCodeFromLine(lines[i]);
            if (!code) {
                faults << QStringLiteral("batch file line %1 is no code: %2").arg(i + 1).arg(lines[i]);
                break;
            }
            const int n = batchArgumentCount(*code);
            blocks[lines.mid(i, n + 1).join('|')] += 1;
            i += n + 1;
        }
    }
    const auto blockText = [&](BatchCode code, const QStringList& given) {
        const auto args = batchArguments(code, given, w.src, w.tgt);
        return args ? (QStringList { batchCodeText(code) } + *args).join('|') : QString();
    };
    const auto sourceBefore = [&](const QString& name) {
        const QString at = current.value(name);
        return (portable(at) ? w.src : QFileInfo(at).absolutePath()) + '/' + name;
    };
    const auto rowSource = [&](const QString& name) {
        return QFileInfo(sourceBefore(name)).absolutePath() + '/' + savedName(current.value(name));
    };

    QSet<QString> undoCopies;
    if (!w.undoFile.isEmpty()) {
        clsUndos undos(nullptr, w.undoFile);
        undos.LoadFromFile();
        for (qint16 r = 1; r <= undos.UndoTop(); ++r) {
            const QString row = undos.ItemSrcPathfile(r) + '>' + undos.ItemTgtPathfile(r) + '>'
                + QString::number(undos.ItemFamilyID(r));
            if (w.once && undoCopies.contains(row))
                faults << QStringLiteral("the undo row %1 is there twice").arg(row);
            undoCopies.insert(row);
        }
    }
    if (w.once)
        for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
            if (it.value() > 1)
                faults << QStringLiteral("the block %1 is in the batch file %2 times").arg(it.key()).arg(it.value());

    for (QDirIterator it(w.tgt, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (w.foreignFiles.contains(path))
            continue;
        if (isLeftTemporary(name)) {
            faults << path + QStringLiteral(" left under a temporary name");
            continue;
        }
        const QString family = QDir(w.tgt).relativeFilePath(path).section('/', 0, 0);
        const qint32 id = w.families.key(family, 0);
        const QString photo = current.value(name);
        if (!tagsOf(photo).contains(id)) {
            faults << path + QStringLiteral(" is a copy of a photo not tagged with its family");
            continue;
        }
        if (!w.undoFile.isEmpty() && !undoCopies.contains(rowSource(name) + '>' + path + '>' + QString::number(id)))
            faults << path + QStringLiteral(" has no undo row");
        if (!w.batchFile.isEmpty()) {
            const int n = blocks.value(blockText(BatchCode::CS, { sourceBefore(name), path }));
            if (n == 0 || (w.saved && n != 1))
                faults << path + QStringLiteral(" is in %1 CS blocks").arg(n);
        }
    }

    if (w.saved) {
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            const QSet<qint32> ids = tagsOf(it.value());
            for (const qint32 id : ids)
                if (!w.batchOnly && !QFileInfo::exists(w.tgt + '/' + w.families.value(id) + w.sub + '/' + it.key()))
                    faults << it.value() + QStringLiteral(" has no copy for family %1").arg(id);
            if (w.batchFile.isEmpty())
                continue;
            const QString ns = blockText(BatchCode::NS, { sourceBefore(it.key()), savedName(it.value()) });
            const int want = ids.isEmpty() ? 0 : 1;
            if (blocks.value(ns) != want)
                faults << it.value() + QStringLiteral(" is in %1 NS blocks").arg(blocks.value(ns));
        }
    }

    if (!w.undoneTag.isEmpty() && !w.batchFile.isEmpty()) {
        const QSet<qint32> families = tagFamilies(w.undoneTag);
        QMap<QString, int> dtf; // file name -> DTF blocks of the undone families' copies
        for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
            if (it.key().startsWith(QLatin1String("DTF|"))
                && families.contains(w.families.key(it.key().mid(4).section('\\', 0, 0), 0)))
                dtf[it.key().section('\\', -1)] += it.value();
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            const bool undone = tagsOf(it.value()).isEmpty();
            const QString tagged = QFileInfo(it.value()).absolutePath() + '/' + taggedNameOf(it.key(), w.undoneTag);
            const int ns = blocks.value(blockText(BatchCode::NS, { tagged, it.key() }));
            const int want = undone ? 1 : 0;
            if (ns != want)
                faults << it.value() + QStringLiteral(" is in %1 NS blocks of the undo").arg(ns);
            if (dtf.value(it.key()) != (undone ? int(families.size()) : 0))
                faults << it.value() + QStringLiteral(" is in %1 DTF blocks").arg(dtf.value(it.key()));
        }
    }

    for (const QString& folder : QStringList { w.src } + w.dataFolders)
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            if (const QString path = it.next(); isLeftTemporary(QFileInfo(path).fileName(), !w.journalsMayStay))
                faults << path + QStringLiteral(" left under a temporary name");
    faults.removeDuplicates();
    return faults;
}

class KillReplayHost : public ReplayHost {
public:
    void progressShow(int, const QString&) override { }
    void progressStep(int) override { }
    void progressHide() override { }
    void trace(const QString&) override { }
};

// The files below a folder, by relative path, temporaries left out.
inline QStringList relativeFilesBelow(const QString& folder)
{
    QStringList out;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString path = it.next(); !isLeftTemporary(QFileInfo(path).fileName()))
            out << QDir(folder).relativeFilePath(path);
    out.sort();
    return out;
}

// The first PC's batch file replayed on a second PC that holds the photos as they were before the
// save: it ends with the same photos under the same names, and (when the first PC made its copies)
// the same copies; no command fails.
inline QStringList replayFaults(const KillWorld& w, const QString& originals, FakeSeams& seams, bool compareTargets)
{
    TempTree pc;
    const QString src = pc.mkdir("photos"), tgt = pc.mkdir("families"), data = pc.mkdir("data");
    for (const QString& name : w.photos)
        QFile::copy(originals + '/' + name, src + '/' + name);
    QFile::copy(w.batchFile, data + '/' + batchClosedFileName("pcA", QDateTime(QDate(2026, 3, 16), QTime(12, 0))));
    ReplaySettings s;
    s.dataDir = data;
    s.srcDir = src;
    s.tgtDir = tgt;
    s.putAsideDir = pc.mkdir("aside");
    s.pcName = QStringLiteral("pcB");
    s.ownBatchfile = data + '/' + batchCurrentFileName("pcB");
    s.targetResize = w.resized;
    s.resizeSize = w.resizeSize;
    s.resizeQuality = w.resizeQuality;
    s.excludedFolder = w.resizeExcluded;
    seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::Yes }; // process it; though from other folders
    LibReplayOps ops;
    KillReplayHost host;
    QStringList faults;
    if (!runBatchReplay(s, ops, host)) {
        QStringList failed;
        for (const QString& name : relativeFilesBelow(data)) {
            QFile f(data + '/' + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(QLatin1String("Results: failed")))
                    failed << lines.mid(std::max(0, i - 3), 4).join(u' ');
        }
        faults << QStringLiteral("a replayed command failed: ") + failed.join(" | ");
    }
    seams.presenter.answers.clear();
    seams.presenter.requests.clear();
    if (relativeFilesBelow(src) != relativeFilesBelow(w.src))
        faults << QStringLiteral("the second PC has the photos ") + relativeFilesBelow(src).join(", ");
    if (compareTargets && relativeFilesBelow(tgt) != relativeFilesBelow(w.tgt))
        faults << QStringLiteral("the second PC has the copies ") + relativeFilesBelow(tgt).join(", ");
    return faults;
}

} // namespace qv::test
