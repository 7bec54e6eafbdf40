#pragma once

#include "foundation/globals.h"
#include "storage/replay/replay.h"
#include "temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <functional>

namespace qv::test {

// File operations on the real file system, each call recorded; a rotation appends "R" or "L" to
// the photo so that a test can count them. failOn names operations that report failure.
class FsReplayOps : public ReplayFileOps {
public:
    bool fileExists(const QString& path) override
    {
        calls << "exists " + path;
        return QFileInfo(path).isFile();
    }
    bool makePath(const QString& folder) override
    {
        calls << "mkpath " + folder;
        return !failOn.contains("mkpath") && QDir().mkpath(folder);
    }
    bool copyFile(const QString& s, const QString& t) override
    {
        calls << "copy " + s + " > " + t;
        if (failOn.contains("copy"))
            return false;
        // QFile::copy does not overwrite, so the old target goes first. The two paths must
        // therefore differ.
        QFile::remove(t);
        return QFile::copy(s, t);
    }
    CopyResult copyFileResized(const QString& s, const QString& t, qint16 size, qint16 quality) override
    {
        calls << QString("resized %1 %2 ").arg(size).arg(quality) + s + " > " + t;
        // A preset result other than Copied returns before any file is touched. Cancelled also
        // sets the global cancel flag, which stays set until a test clears it.
        if (resizedResult != CopyResult::Copied) {
            if (resizedResult == CopyResult::Cancelled)
                gblnCancelJob = true;
            return resizedResult;
        }
        QFile::remove(t);
        return QFile::copy(s, t) ? CopyResult::Copied : CopyResult::SkippedAfterFailure;
    }
    bool moveFile(const QString& s, const QString& t) override
    {
        calls << "move " + s + " > " + t;
        // QFile::rename refuses an existing target, so a move never replaces a file.
        return !failOn.contains("move") && QFile::rename(s, t);
    }
    bool renameFile(const QString& path, const QString& newName) override
    {
        calls << "rename " + path + " > " + newName;
        // The new name is resolved in the photo's own folder, so src/a.jpg with b.jpg becomes
        // src/b.jpg.
        return !failOn.contains("rename") && QFile::rename(path, QFileInfo(path).dir().filePath(newName));
    }
    bool killFile(const QString& path, bool permanent) override
    {
        // The permanent flag changes only the logged word; the file is removed from disk either
        // way.
        calls << QString(permanent ? "kill " : "trash ") + path;
        return !failOn.contains("kill") && QFile::remove(path);
    }
    bool deltree(const QString& folder) override
    {
        calls << "deltree " + folder;
        // The existence test is needed because removeRecursively reports success for a folder that
        // isn't there.
        return !failOn.contains("deltree") && QDir(folder).exists() && QDir(folder).removeRecursively();
    }
    bool nameFile(const QString& from, const QString& to) override
    {
        calls << "namefile " + from + " > " + to;
        return !failOn.contains("namefile") && !QFileInfo::exists(to) && QDir().rename(from, to);
    }
    bool rotateJpeg(const QString& path, bool right) override
    {
        calls << QString(right ? "rotR " : "rotL ") + path;
        if (failOn.contains("rotate"))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::Append))
            return false;
        // Rotations add up in order: a file holding p08, turned right and then left, ends as
        // p08RL.
        f.write(right ? "R" : "L");
        return true;
    }
    // Calls that changed something (everything but the existence tests).
    QStringList changes() const
    {
        QStringList out;
        for (const QString& c : calls) {
            if (!c.startsWith("exists "))
                out << c;
        }
        return out;
    }
    QStringList calls;
    // The names accepted are mkpath, copy, move, rename, kill, deltree, namefile and rotate. They
    // are not always the logged words: kill also covers trash, and rotate covers rotR and rotL.
    // Resized copies ignore this list and follow resizedResult.
    QStringList failOn;
    CopyResult resizedResult = CopyResult::Copied;
};

// Records progress and trace lines; onStep runs after every step (a test cancels there).
class RecordingHost : public ReplayHost {
public:
    void progressShow(int count, const QString& caption) override { shows << QString("%1 %2").arg(count).arg(caption); }
    void progressStep(int done) override
    {
        ++steps;
        // The step is counted before the callback runs, so a test that cancels there already sees
        // it in steps.
        if (onStep)
            onStep(done);
    }
    void progressHide() override { ++hides; }
    void trace(const QString& message) override { traces << message; }
    // An unknown ID gives an empty name.
    QString familyName(qint32 id) override { return families.value(id); }
    QHash<qint32, QString> families;
    QStringList shows;
    QStringList traces;
    int steps = 0;
    int hides = 0;
    std::function<void(int)> onStep;
};

// This PC's folders for a replay inside tree: data, src, tgt, putaside (not made), PC "HOME".
inline ReplaySettings replayFoldersIn(TempTree& tree)
{
    ReplaySettings s;
    tree.mkdir("data");
    s.dataDir = tree.path("data");
    s.srcDir = tree.mkdir("src");
    s.tgtDir = tree.mkdir("tgt");
    s.putAsideDir = tree.path("putaside");
    s.pcName = "HOME";
    // The name repeats pcName, so a test that changes one must change the other. Only the path is
    // set; no batchfile is created.
    s.ownBatchfile = tree.path("data/_Batchfile_999999999999_HOME.log");
    return s;
}

} // namespace qv::test
