#pragma once

#include "fake_program_end.h"
#include "fakes.h"
#include "platform/database.h"
#include "storage/families/database.h"
#include "storage/globals.h"
#include "storage/settings.h"
#include "temp_tree.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qv::test {

// Creates a database file from app/schema.sql plus any extra SQL.
inline void makeSchemaDatabase(const QString& path, const QString& extraSql = {})
{
    QFile schema(QStringLiteral(QV_SOURCE_DIR "/app/schema.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QByteArray sql = schema.readAll() + extraSql.toUtf8();
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

// Runs SQL on a closed database file, outside the program's connection.
inline void execOnFile(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

// "ID First Last" for each family of the open database, in ID order.
inline QStringList familiesById()
{
    QStringList out;
    Statement st = DbConn().prepare(
        QStringLiteral("SELECT FamilyID, FirstName || ' ' || LastName FROM tblFamilies ORDER BY FamilyID"));
    while (st.next())
        out << QString::number(qint64(st.value(0).toDouble())) + u' ' + st.value(1).displayText();
    return out;
}

// A private XDG data home (so a private data folder) per test, with the fakes installed.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        usePc(QStringLiteral("pcA"));
        resetStorageGlobals();
    }
    void TearDown() override
    {
        resetStorageGlobals();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    // Switches the data folder, so one test can play several PCs.
    void usePc(const QString& name)
    {
        qputenv("XDG_DATA_HOME", tree.path(name + QStringLiteral("/share")).toUtf8());
        QDir().mkpath(GetAppDataDir());
    }
    QString dbPath() const { return GetAppDataDir() + QStringLiteral("/QuorvantelmiskData.mdb"); }
    void writeSettings(const QString& text) const { tree.write(relative(GetSettingsFilePath()), text.toUtf8()); }
    void writeAdmin(const QString& text) const { tree.write(relative(GetAdminSettingsFilePath()), text.toUtf8()); }
    QString relative(const QString& full) const { return QDir(tree.path()).relativeFilePath(full); }

    TempTree tree;
    FakeSeams seams;
    ScopedFakeProgramEnd programEnd;

private:
    QByteArray m_savedDataHome;
};

} // namespace qv::test
