// libFuzzer target: a families database from another PC. The first byte picks how the input
// becomes the file: 0 takes the rest as the file's bytes; anything else runs the rest as SQL over
// a database made from the program's schema and takes that database's bytes. A copy that is
// accepted must come back the same after it was written afresh.
#include "storage/families/database_incoming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

// Outside the C-linkage entry points, which would give the resource's symbol C linkage too.
static void initStorageResources()
{
    Q_INIT_RESOURCE(storage);
}

using namespace qv;

namespace {

QString gFolder;

int denyAttach(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

int stopAfterBudget(void* counter)
{
    return ++*static_cast<int*>(counter) > 20000;
}

QByteArray schema()
{
    QFile f(QStringLiteral(":/storage/schema.sql"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of a database built by the schema and then by sql; empty when SQLite would not.
QByteArray builtBy(const QByteArray& sql)
{
    // Statements that name other files are never run: the target must write nothing but its folder.
    const QByteArray lower = sql.toLower();
    if (lower.contains("attach") || lower.contains("vacuum"))
        return {};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    static const QByteArray base = schema();
    sqlite3_exec(db, base.constData(), nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, denyAttach, nullptr);
    int steps = 0;
    sqlite3_progress_handler(db, 100, stopAfterBudget, &steps);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    QByteArray out;
    if (bytes)
        out = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    sqlite3_free(bytes);
    sqlite3_close(db);
    return out;
}

bool sameRows(const IncomingDatabase& a, const IncomingDatabase& b)
{
    return a.families == b.families && a.params == b.params;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initStorageResources();
    static QTemporaryDir dir(QDir::tempPath() + "/qv-fuzz-db-XXXXXX");
    gFolder = dir.path();
    sqlite3_hard_heap_limit64(256LL << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray file = data[0] == 0 ? rest : builtBy(rest);
    const QString path = gFolder + "/incoming.mdb";
    const QString fresh = gFolder + "/fresh.mdb";
    QFile::remove(path);
    QFile::remove(fresh);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
            return 0;
    }
    IncomingDatabase rows;
    if (!readIncomingDatabase(path, &rows).isEmpty())
        return 0;
    const QString written = writeFreshDatabase(rows, fresh);
    if (!written.isEmpty()) {
        std::fprintf(stderr, "accepted rows could not be written: %s\n", written.toLocal8Bit().constData());
        std::abort();
    }
    IncomingDatabase again;
    const QString reread = readIncomingDatabase(fresh, &again);
    if (!reread.isEmpty() || !sameRows(rows, again)) {
        std::fprintf(stderr, "a fresh copy of accepted rows reads differently: %s\n", reread.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
