#include "storage/families/database.h"

#include "foundation/conversion.h"
#include "foundation/message_box.h"
#include "foundation/processes_help.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/message_presenter.h"
#include "platform/program_end.h"
#include "platform/regular_file.h"
#include "platform/seam.h"
#include "storage/batch/file.h"
#include "storage/families/database_incoming.h"
#include "storage/families/identity.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

const QString kSource = QStringLiteral("Database");

struct ParamColumn {
    QString name; // as the table declares it
    QString type; // declared type, upper case
};

// What OpenDatabase learned of the parameter row; valid while gobjDbConn is open.
struct ParamRow {
    qint64 rowid = 0;
    QHash<QString, ParamColumn> columns; // by lower-case name
};
ParamRow gParamRow;

[[noreturn]] void raise(const QString& text)
{
    throw AppError(kErrDatabase, kSource, text);
}

const ParamColumn& paramColumn(const QString& name)
{
    if (!gobjDbConn)
        raise(QStringLiteral("Operation is not allowed when the object is closed."));
    const auto it = gParamRow.columns.constFind(name.toLower());
    if (it == gParamRow.columns.constEnd())
        raise(QStringLiteral("Item cannot be found in the collection corresponding to the requested name or "
                             "ordinal: %1")
                  .arg(name));
    return *it;
}

QString quoted(const QString& identifier)
{
    QString q = identifier;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

[[noreturn]] void typeMismatch(const QString& column, const Variant& value)
{
    raise(QStringLiteral("Type mismatch: %1 cannot hold \"%2\".").arg(column, value.displayText()));
}

// The value as the column will hold it, so that the comparison with the stored value is
// between two values of the same kind: a session end typed as "12:30" equals the stored time
// 12:30, a check box's 1 equals a stored 1.
Variant toColumnType(const ParamColumn& col, const Variant& value)
{
    if (value.isNull() || value.isEmpty())
        return Variant::null();
    const QString& t = col.type;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME"))) {
        if (value.isText()) {
            if (value.text().trimmed().isEmpty())
                return Variant::null();
            OleDate d;
            if (!dateFromStorageText(value.text(), &d))
                typeMismatch(col.name, value);
            return Variant::date(d);
        }
        return Variant::date(value.toDouble());
    }
    if (t.contains(QLatin1String("INT")) || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB"))) {
        double v = value.toDouble();
        if (value.isText()) {
            if (value.text().trimmed().isEmpty())
                return Variant::null();
            bool ok = false;
            v = value.text().trimmed().toDouble(&ok);
            if (!ok)
                typeMismatch(col.name, value);
        }
        if (t.contains(QLatin1String("INT"))) {
            const double r = std::nearbyint(v);
            if (std::fabs(r) > 2147483647.0)
                typeMismatch(col.name, value);
            return Variant::int32(static_cast<int32_t>(r));
        }
        return Variant::number(v);
    }
    return Variant(value.displayText());
}

Variant nz(const Variant& v)
{
    return lib_Nz(v, Variant(QString()));
}

// Null, "" and, in a number column, 0 all read as "not set" (lib_Val, lib_Nz), so one written over
// another changes nothing: a new PC's first Options save must not count as a change of its database.
bool isBlank(const ParamColumn& col, const Variant& v)
{
    if (v.isNull() || v.isEmpty() || (v.isText() && v.text().isEmpty()))
        return true;
    return v.isNumber() && v.toDouble() == 0.0 && col.type.contains(QLatin1String("INT"));
}

void loadParamRow(Database& db)
{
    ParamRow row;
    {
        Statement info = db.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info('_tblParams')"));
        while (info.next()) {
            const QString name = info.value(0).text();
            row.columns.insert(name.toLower(), { name, info.value(1).text().toUpper() });
        }
    }
    // The open's test that the database is usable: the first row's DBversion can be read.
    Statement first = db.prepare(QStringLiteral("SELECT rowid, DBversion FROM _tblParams ORDER BY rowid LIMIT 1"));
    if (!first.next())
        raise(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested "
                             "operation requires a current record."));
    row.rowid = static_cast<qint64>(first.value(0).toDouble());
    first.value(1);
    gParamRow = std::move(row);
}

[[noreturn]] void fatalRepairFailed(const QString& error, const QString& path)
{
    lib_SystemBox(MsgIcon::Critical,
        QStringLiteral("Fatal Error: could not establish database integrity, repair failed") + QLatin1Char('\n')
            + QStringLiteral("Error: ") + error + QLatin1Char('\n') + QStringLiteral("DB: ") + path);
    seam<ProgramEnd>().endNow(1);
    std::abort();
}

[[noreturn]] void fatalInUse(const QString& path)
{
    lib_SystemBox(MsgIcon::Critical,
        QStringLiteral("Fatal Error: the database is in use by another program. Close that program, then start "
                       "Quorvantelmisk again.")
            + QLatin1Char('\n') + QStringLiteral("DB: ") + path);
    seam<ProgramEnd>().endNow(1);
    std::abort();
}

bool entryAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What an interrupted first run leaves: an empty file with no journal beside it holds nothing.
bool emptyDatabaseFile(const QString& path)
{
    return isRegularFile(path) && fs::fileSize(path) == 0 && !entryAt(path + QStringLiteral("-journal"))
        && !entryAt(path + QStringLiteral("-wal"));
}

// A database from the program's schema at path, made under a hidden temporary name beside it
// (one a killed run's clean-up knows) and renamed into place; overEmpty: an empty file there
// is replaced. "" or why not.
QString createFromSchema(const QString& path, bool overEmpty)
{
    const QFileInfo info(path);
    QString temp;
    {
        QTemporaryFile probe(
            info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-XXXXXX"));
        if (!probe.open())
            return probe.errorString();
        temp = probe.fileName();
    }
    const QString why = writeSchemaDatabase(temp);
    if (!why.isEmpty())
        return why;
    if (fs::renameNoReplace(temp, path) == fs::RenameResult::Done)
        return {};
    // The empty file steps aside in one swap; were it no longer empty, it comes back.
    if (overEmpty && fs::exchange(temp, path)) {
        if (fs::fileSize(temp) == 0 && !entryAt(temp + QStringLiteral("-journal"))) {
            fs::removeFile(temp);
            fs::syncFolder(info.absolutePath());
            return {};
        }
        fs::exchange(temp, path);
    }
    fs::removeFile(temp);
    return QStringLiteral("the database could not take its place");
}

} // namespace

bool CreateDatabaseOnFirstStart()
{
    const QString data = GetAppDataDir();
    const QString db = data + QLatin1Char('/') + QLatin1String(kExeName) + QStringLiteral("Data.mdb");
    if (entryAt(db) || entryAt(GetSettingsFilePath()) || entryAt(GetAdminSettingsFilePath()))
        return false;
    if (!QDir().mkpath(data))
        return false;
    const QString why = createFromSchema(db, false);
    if (!why.isEmpty())
        qWarning("the families database could not be made: %s", qUtf8Printable(why));
    return why.isEmpty();
}

const QStringList kFamiliesColumns = {
    QStringLiteral("FamilyID"),
    QStringLiteral("FirstName"),
    QStringLiteral("LastName"),
    QStringLiteral("Parent"),
    QStringLiteral("Current"),
    QStringLiteral("NoUploadToWeb"),
    QStringLiteral("NoCopyToCd"),
    QStringLiteral("FamDaysMam"),
    QStringLiteral("FamDaysMpm"),
    QStringLiteral("FamDaysTam"),
    QStringLiteral("FamDaysTpm"),
    QStringLiteral("FamDaysWam"),
    QStringLiteral("FamDaysWpm"),
    QStringLiteral("FamDaysTHam"),
    QStringLiteral("FamDaysTHpm"),
    QStringLiteral("FamDaysFam"),
    QStringLiteral("FamDaysFpm"),
    QStringLiteral("FamDaysOverride"),
    QStringLiteral("StartDate"),
    QStringLiteral("EndDate"),
};
const QStringList kParamsColumns = {
    QStringLiteral("DBversion"),
    QStringLiteral("LastDbUpdate"),
    QStringLiteral("LastExport"),
    QStringLiteral("LastExportFromPC"),
    QStringLiteral("MorningSessEnd"),
    QStringLiteral("AfternoonSessEnd"),
    QStringLiteral("PrivacyText"),
    QStringLiteral("WebAllowPriv"),
    QStringLiteral("WebCopyPriv"),
    QStringLiteral("CdAllowPriv"),
    QStringLiteral("CdCopyPriv"),
};

namespace {

// A journal SQLite does not need, left by a kill (one whose header was never written, say): the
// open read the database, which rolls a hot journal back and removes it, so one still there while
// this connection holds the exclusive lock, having written nothing, is stale and goes.
void settleStaleJournal(Database& db, const QString& path)
{
    const QString journal = path + QStringLiteral("-journal");
    if (fs::kindOf(journal) != fs::Kind::File)
        return;
    try {
        db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } catch (const AppError&) {
        return; // another connection is at work: its journal it is
    }
    QFile::remove(journal);
    try {
        db.exec(QStringLiteral("COMMIT"));
    } catch (const AppError&) {
    }
}

} // namespace

void OpenDatabase()
{
    QString lastError;
    QString path;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        path = GetDatabasePath();
        if (attempt == 1 && emptyDatabaseFile(path)) {
            const QString why = createFromSchema(path, true);
            if (!why.isEmpty())
                lastError = why;
        }
        try {
            auto db = Database::open(path);
            loadParamRow(*db);
            settleStaleJournal(*db, path);
            upgradeFamilyIdentities(*db);
            gobjDbConn = std::move(db);
            setBatchFamilyLines(&familyLinesFor);
            return;
        } catch (const AppError& e) {
            lastError = e.description();
            gobjDbConn.reset();
            gParamRow = {};
        }
        // Another program's open transaction is no damage: nothing is repaired under it.
        if (isRegularFile(path) && Database::lockedByAnother(path))
            fatalInUse(path);
        if (attempt == 1) {
            QString target;
            lib_CompactDatabaseCL(path, target, true, {}, false); // its failure shows as the second attempt's
        }
    }
    fatalRepairFailed(lastError, path);
}

void CloseDatabase()
{
    gobjDbConn.reset();
    gParamRow = {};
}

Database& DbConn()
{
    if (!gobjDbConn)
        raise(QStringLiteral("Operation is not allowed when the object is closed."));
    return *gobjDbConn;
}

Variant GetDbParam(const QString& name)
{
    const ParamColumn& col = paramColumn(name);
    Statement st
        = gobjDbConn->prepare(QStringLiteral("SELECT %1 FROM _tblParams WHERE rowid = ?1").arg(quoted(col.name)));
    st.bind(1, Variant::number(static_cast<double>(gParamRow.rowid)));
    if (!st.next())
        raise(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested "
                             "operation requires a current record."));
    return st.value(0);
}

void SetDbParam(const QString& name, const Variant& value, DbStamp when)
{
    const ParamColumn col = paramColumn(name);
    const Variant stored = GetDbParam(name);
    const Variant wanted = toColumnType(col, value);
    if (nz(stored) == nz(wanted) || (isBlank(col, stored) && isBlank(col, wanted)))
        return;
    const Variant rowid = Variant::number(static_cast<double>(gParamRow.rowid));
    const bool stamp = when == DbStamp::OnChange && !name.startsWith(QLatin1String("LastExport"), Qt::CaseSensitive);
    const bool isStampColumn = col.name.compare(QLatin1String("LastDbUpdate"), Qt::CaseInsensitive) == 0;
    const Variant now = Variant::date(oleFromDateTime(seam<Clock>().now()));
    if (stamp && isStampColumn) {
        gobjDbConn->run(QStringLiteral("UPDATE _tblParams SET LastDbUpdate = ?1 WHERE rowid = ?2"), { now, rowid });
    } else if (stamp) {
        gobjDbConn->run(
            QStringLiteral("UPDATE _tblParams SET %1 = ?1, LastDbUpdate = ?2 WHERE rowid = ?3").arg(quoted(col.name)),
            { wanted, now, rowid });
    } else {
        gobjDbConn->run(
            QStringLiteral("UPDATE _tblParams SET %1 = ?1 WHERE rowid = ?2").arg(quoted(col.name)), { wanted, rowid });
    }
}

QString GetPrivacyText()
{
    gstrPrivacyText = nz(GetDbParam(QStringLiteral("PrivacyText"))).displayText();
    return gstrPrivacyText;
}

} // namespace qv
