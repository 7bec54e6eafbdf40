// libFuzzer target: a batch file from another PC replayed over a real folder tree into which links
// are planted that lead out, up, round in a loop and nowhere. Every file operation and every file
// sent to the Trash goes through a layer that aborts when its path, with all links resolved, lies
// outside the PC's own folders.
#include "fakes.h"
#include "foundation/globals.h"
#include "fuzz_support.h"
#include "storage/replay/replay.h"
#include "storage/replay/ops.h"

#include <FreeImage.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// The temporary folder that holds the whole tree, with its own links resolved.
QString gRoot;
// Holds data, src, tgt and putaside. The folders outside and xdg lie in the same root but are left
// out, so a replay that reaches them aborts.
QStringList gAllowed; // canonical folders the replay may touch

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The path with every link on the way resolved (the part that does not exist yet taken as it
// stands); "" when a link leads nowhere or round in a loop.
QString resolved(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    struct stat st { };
    // Moves the missing end of the path into tail until something exists: for tgt/new/x.jpg with
    // no folder new, tail becomes /new/x.jpg and existing ends at tgt. lstat looks at a link
    // itself, so a dangling link counts as existing and is left for realpath to refuse.
    while (::lstat(local(existing).c_str(), &st) != 0) {
        // A name too long for the file system names nothing: the operation on it fails.
        if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG)
            return {};
        const qsizetype slash = existing.lastIndexOf(u'/');
        // Not even the first folder below the root exists, so there is nothing to resolve.
        if (slash <= 0)
            return {};
        // The slash stays with the tail, so it can be joined to the resolved folder as it is.
        tail.prepend(existing.mid(slash));
        existing = existing.left(slash);
    }
    char buffer[PATH_MAX];
    // Fails for a link that leads nowhere or round in a loop.
    if (!::realpath(local(existing).c_str(), buffer))
        return {};
    return QFile::decodeName(buffer) + tail;
}

bool inside(const QString& path)
{
    const QString full = resolved(path);
    // A path that cannot be resolved counts as outside, so guard aborts on it too.
    if (full.isEmpty())
        return false;
    for (const QString& root : gAllowed) {
        // The slash keeps a neighbour such as tgt2 from passing as a part of tgt.
        if (full == root || full.startsWith(root + u'/'))
            return true;
    }
    return false;
}

// Aborting makes libFuzzer report the input as a crash and keep it. The path is printed as the
// replay gave it, before links are resolved.
void guard(const char* what, const QString& path)
{
    if (inside(path))
        return;
    std::fprintf(stderr, "%s outside the folders: %s\n", what, local(path).c_str());
    std::abort();
}

// Passes the replay's operations on to the real ones after checking their paths. In the one-line
// methods the comma operator makes guard finish before the real call starts. Where there are two
// paths, both are checked before anything on disk changes.
class GuardedOps : public ReplayFileOps {
public:
    bool fileExists(const QString& p) override { return guard("exists", p), m_real.fileExists(p); }
    bool makePath(const QString& f) override { return guard("mkpath", f), m_real.makePath(f); }
    bool copyFile(const QString& s, const QString& t) override
    {
        guard("copy from", s);
        guard("copy to", t);
        return m_real.copyFile(s, t);
    }
    CopyResult copyFileResized(const QString& s, const QString& t, qint16 size, qint16 quality) override
    {
        guard("resize from", s);
        guard("resize to", t);
        return m_real.copyFileResized(s, t, size, quality);
    }
    bool moveFile(const QString& s, const QString& t) override
    {
        guard("move from", s);
        guard("move to", t);
        return m_real.moveFile(s, t);
    }
    bool renameFile(const QString& p, const QString& name) override
    {
        guard("rename", p);
        // The new name is joined to the file's folder first, so a name with ".." or a leading
        // slash is checked for where it really leads.
        guard("rename to", QFileInfo(p).dir().filePath(name));
        return m_real.renameFile(p, name);
    }
    bool killFile(const QString& p, bool permanent) override { return guard("kill", p), m_real.killFile(p, permanent); }
    bool deltree(const QString& f) override { return guard("deltree", f), m_real.deltree(f); }
    bool nameFile(const QString& from, const QString& to) override
    {
        guard("name from", from);
        guard("name to", to);
        return m_real.nameFile(from, to);
    }
    bool rotateJpeg(const QString& p, bool right) override { return guard("rotate", p), m_real.rotateJpeg(p, right); }

private:
    LibReplayOps m_real;
};

// Works for files and for emptied folders alike. A non-zero result ends the walk that calls it.
int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

// Removes without following links.
void removeTree(const QString& path)
{
    struct stat st { };
    if (::lstat(local(path).c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        ::nftw(local(path).c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    else
        ::unlink(local(path).c_str());
}

// The Trash: the entry itself goes (a link, not what it leads to), once its folder is known safe.
class GuardedBin : public RecycleBin {
public:
    bool moveToTrash(const QString& path, QString* error) override { return moveToTrashAs(path, path, error); }
    bool moveToTrashAs(const QString& path, const QString&, QString*) override
    {
        // Checks the folder and not the entry, since an entry may be a link leading out, such as
        // src/sl.jpg, and only the link is removed.
        guard("trash", QFileInfo(path).absolutePath());
        removeTree(path);
        return true;
    }
};

void write(const QString& relative, const QByteArray& bytes)
{
    const QString full = gRoot + u'/' + relative;
    // Creates missing folders, so layTree can write nested files without making their folders
    // first.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The target is stored as given, so a relative one is read from the folder the link is in. That
// folder must already exist, which is why layTree writes its files before its links.
void link(const QString& target, const QString& relative)
{
    ::symlink(local(target).c_str(), local(gRoot + u'/' + relative).c_str());
}

QByteArray smallJpeg()
{
    FIBITMAP* dib = FreeImage_Allocate(24, 16, 24);
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, dib, mem, 90);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    // Copies the bytes out, because data points into memory that FreeImage_CloseMemory frees.
    QByteArray out(reinterpret_cast<const char*>(data), qsizetype(size));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(dib);
    return out;
}

// Puts the tree back to the same state for each input, so that a result does not depend on the
// files an earlier input moved or deleted.
void layTree()
{
    // Encoded once and reused, as this runs again for each input.
    static const QByteArray jpeg = smallJpeg();
    for (const char* folder : { "data", "src", "tgt", "putaside", "outside", "xdg" })
        removeTree(gRoot + u'/' + QLatin1String(folder));
    write("src/a.jpg", jpeg);
    write("src/b.jpg", "not a photo");
    write("src/2025/c.jpg", jpeg);
    write("src/2025/a.jpg", jpeg);
    write("tgt/Fam/a.jpg", jpeg);
    write("tgt/Fam 2/b.jpg", "B");
    write("outside/s.jpg", jpeg);
    write("outside/Fam/a.jpg", jpeg);
    QDir().mkpath(gRoot + "/putaside");
    QDir().mkpath(gRoot + "/xdg");
    // Some links break the rule and some do not. tgt/out leads to a forbidden folder, and tgt/up
    // leads to the root, which is not itself allowed, though tgt/up/src is. tgt/aside and
    // src/2025/up end in allowed folders, so using them must not abort.
    link(gRoot + "/outside", "src/out");
    link(gRoot + "/outside", "tgt/out");
    link("../outside/s.jpg", "src/sl.jpg");
    link("../../outside/s.jpg", "tgt/Fam/sl.jpg");
    link("..", "tgt/up");
    link("..", "src/2025/up");
    link("loop", "tgt/loop");
    link("loop2", "src/loop1");
    link("loop1", "src/loop2");
    link("/nonexistent-qv/x", "tgt/dangling");
    link("/nonexistent-qv/x.jpg", "src/dangling.jpg");
    link(gRoot + "/putaside", "tgt/aside");
}

class QuietHost : public ReplayHost {
public:
    void progressShow(int, const QString&) override { }
    void progressStep(int) override { }
    void progressHide() override { }
    void trace(const QString&) override { }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_batch_replay");
    // Static, so the folder lasts through all the runs and is removed when the program ends.
    static QTemporaryDir dir(QDir::tempPath() + "/qv-fuzz-replay-XXXXXX");
    // Must be canonical: resolved paths are compared with it as text, and the temporary folder may
    // itself be reached through a link.
    gRoot = QFileInfo(dir.path()).canonicalFilePath();
    // Points the home, data and cache folders into the test tree, away from those of the user
    // running it.
    qputenv("HOME", local(gRoot + "/xdg").c_str());
    qputenv("XDG_DATA_HOME", local(gRoot + "/xdg/data").c_str());
    qputenv("XDG_CACHE_HOME", local(gRoot + "/xdg/cache").c_str());
    layTree();
    for (const char* folder : { "data", "src", "tgt", "putaside" })
        gAllowed << gRoot + u'/' + QLatin1String(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    layTree();
    test::FakeSeams seams;
    // Declared before binSeam, so the bin is still there when the seam is taken down.
    GuardedBin bin;
    ScopedSeam<RecycleBin> binSeam { &bin };
    // The input's first byte picks the options, the rest is the batch file.
    const uint8_t options = size > 0 ? data[0] : 0;
    // An empty input has no first byte to skip, so it runs with options 0 and an empty batch file.
    const QByteArray body = size > 0 ? QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)) : "";
    write("data/_Batchfile_260110090000_OTHER.log", body);
    // The same body again, so its operations also meet a tree that one pass has already changed.
    if (options & 0x10) // a second file, replayed in the same run
        write("data/_Batchfile_260110090001_THIRD.log", body);

    ReplaySettings s;
    s.dataDir = gRoot + "/data";
    s.srcDir = gRoot + "/src";
    s.tgtDir = gRoot + "/tgt";
    s.putAsideDir = gRoot + "/putaside";
    s.pcName = "HOME";
    s.ownBatchfile = s.dataDir + "/_Batchfile_999999999999_HOME.log";
    s.batchOnly = options & 0x01;
    s.targetResize = options & 0x02;
    // The top three bits give a size from 1 to 8: options 0x60 gives 1 + 3 = 4. The five lower
    // bits are the separate switches.
    s.resizeSize = qint16(1 + (options >> 5));
    s.resizeQuality = 3;
    s.excludedFolder = (options & 0x04) ? QStringLiteral("Fam") : QString();
    if (options & 0x08)
        seams.presenter.answers = { MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Yes };
    // The global outlasts a run, so without this a cancel set during one input would carry over to
    // the next.
    gblnCancelJob = false;
    GuardedOps ops;
    QuietHost host;
    // No result is compared: an input passes when the replay ends without a guard aborting or a
    // crash.
    runBatchReplay(s, ops, host);
    return 0;
}
