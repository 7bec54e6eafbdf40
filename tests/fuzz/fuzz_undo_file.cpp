// libFuzzer target: the undo file as it is read at start-up. Whatever is loaded must keep the
// levels' shape, and must read back the same after it was written and after a level went.
#include "allocation/globals.h"
#include "allocation/undos.h"
#include "fakes.h"
#include "fuzz_support.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;

namespace {

// Set once in LLVMFuzzerInitialize; each input overwrites the file here, and reloadAndCompare
// saves over it and loads it again.
QString gPath;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Rows are numbered from 1. Levels 1,1,2,3,3 pass when UndoLevelMax is 3, while 1,3 fails at the
// second row.
void checkShape(const clsUndos& u)
{
    if (u.UndoTop() < 0 || u.UndoTop() > kUndoCapacity)
        fail("row count out of range");
    qint16 level = 0;
    for (qint16 r = 1; r <= u.UndoTop(); ++r) {
        const qint16 l = u.ItemUndoLevel(r);
        if (l != level && l != level + 1)
            fail("levels not numbered in unbroken runs");
        level = l;
    }
    // The loop starts from level 0, so a first row of level 0 gets past it and is caught here.
    // With no rows, UndoLevelMax must be 0.
    if (level != u.UndoLevelMax() || (u.UndoTop() > 0 && u.ItemUndoLevel(1) != 1))
        fail("levels do not run from 1 to the newest");
}

bool sameRows(const clsUndos& a, const clsUndos& b)
{
    if (a.UndoTop() != b.UndoTop() || a.UndoLevelMax() != b.UndoLevelMax())
        return false;
    // The equal row counts checked above keep r in range for both lists.
    for (qint16 r = 1; r <= a.UndoTop(); ++r) {
        const UndoItem& x = a.item(r);
        const UndoItem& y = b.item(r);
        if (x.UndoLevel != y.UndoLevel || x.Filename != y.Filename || x.TgtPathfile != y.TgtPathfile
            || x.FamilyID != y.FamilyID || x.SrcPathfile != y.SrcPathfile)
            return false;
    }
    return true;
}

void reloadAndCompare(clsUndos& u)
{
    if (!u.SaveToFile(false))
        fail("the undo file could not be written");
    // The second load starts from reset globals, as the first did, so state left by u can't
    // influence the comparison.
    resetAllocationGlobals();
    clsUndos again(nullptr, gPath);
    again.LoadFromFile();
    if (!sameRows(u, again))
        fail("the undo file reads back differently");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_undo_file");
    static QTemporaryDir dir(QDir::tempPath() + "/qv-fuzz-undo-XXXXXX");
    // Set before GetAppDataDir is called, so that the data folder is looked up under the temporary
    // directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/share"));
    qputenv("HOME", QFile::encodeName(dir.path()));
    QDir().mkpath(GetAppDataDir());
    gPath = dir.path() + "/_Undos_PC.log";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::FakeSeams seams;
    resetAllocationGlobals();
    {
        // The inner scope closes the file, which flushes the bytes before LoadFromFile opens the
        // same path.
        QFile f(gPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    clsUndos u(nullptr, gPath);
    u.LoadFromFile();
    checkShape(u);
    if (u.UndoTop() == 0)
        return 0;
    reloadAndCompare(u);
    // At least one row exists here. The rows left must again run from level 1, and an emptied list
    // must also survive saving and loading.
    u.DeleteUndoLevel(0);
    checkShape(u);
    reloadAndCompare(u);
    return 0;
}
