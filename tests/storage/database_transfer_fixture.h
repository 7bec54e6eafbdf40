#pragma once

#include "platform/database.h"
#include "storage/exchange/database_transfer.h"
#include "storage/families/database_incoming.h"
#include "storage_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv::test {

// Two PCs with their own data folders and one transfer folder.
class TransferTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        xfr = tree.mkdir(QStringLiteral("xfr"));
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            makeSchemaDatabase(dbPath());
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\n").arg(QLatin1String(pc), xfr));
        }
        OpenDatabase(); // pcA
    }
    void switchTo(const QString& pc)
    {
        CloseDatabase();
        usePc(pc);
        OpenDatabase();
    }
    // A change on the current PC, marked so the copies can be told apart.
    void edit(const QString& mark)
    {
        seams.clock.advance(250);
        SetDbParam(QStringLiteral("PrivacyText"), mark);
    }
    QString copyPath() const { return xfr + QStringLiteral("/Database/QuorvantelmiskData.mdb"); }
    Variant exported(const char* column) { return GetExportedDbParam(QLatin1String(column)); }
    QString localMark() { return GetPrivacyText(); }
    static QString readParamOf(const QString& path, const char* column)
    {
        IncomingDatabase rows;
        if (!readIncomingDatabase(path, &rows).isEmpty())
            return QStringLiteral("unreadable");
        return incomingParam(rows, QLatin1String(column)).displayText();
    }
    QStringList texts() const { return seams.presenter.texts(); }

    QString xfr;
};

// Two PCs that keep families and photos: each has a Source Dir of its own.
class FamilyTransferTest : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        CloseDatabase();
        for (const char* pc : { "pcB", "pcA" }) {
            usePc(QLatin1String(pc));
            const QString src = tree.mkdir(QLatin1String(pc) + QStringLiteral("/photos"));
            const QString tgt = tree.mkdir(QLatin1String(pc) + QStringLiteral("/families"));
            writeSettings(QStringLiteral("[Settings]\r\nPCname=%1\r\nBatchXfrDir=%2\r\nSrcDir=%3\r\nTgtDir=%4\r\n")
                              .arg(QLatin1String(pc), xfr, src, tgt));
        }
        OpenDatabase(); // pcA
    }
    void addFamily(const QString& first, const QString& last)
    {
        DbConn().run(QStringLiteral("INSERT INTO tblFamilies (FirstName, LastName, \"Current\") VALUES (?, ?, -1)"),
            { Variant(first), Variant(last) });
        edit(first);
    }
    QStringList families() { return familiesById(); }
    // A photo filed to a family on the current PC: tagged in its Source Dir, copied to its folder.
    void file(const QString& photo, int id, const QString& family)
    {
        const QString pc = QFileInfo(QFileInfo(GetAppDataDir()).path()).path();
        tree.write(QDir(tree.path()).relativeFilePath(pc) + QStringLiteral("/photos/") + photo
            + QStringLiteral("(#%1#).JPG").arg(id));
        tree.write(QDir(tree.path()).relativeFilePath(pc) + QStringLiteral("/families/") + family
            + QStringLiteral("/src/") + photo + QStringLiteral(".JPG"));
    }
    // What an export or import left beside the transfer copy.
    QString hiddenLeft() const
    {
        return QDir(xfr + QStringLiteral("/Database"))
            .entryList(QDir::Files | QDir::Hidden | QDir::System)
            .filter(QRegularExpression("^(?!QuorvantelmiskData.mdb$|\\.QuorvantelmiskData\\.mdb\\.took-)"))
            .join(u' ');
    }
    QStringList questions() const
    {
        QStringList out;
        for (const MsgBoxRequest& r : seams.presenter.requests)
            if (r.icon == MsgIcon::Question)
                out << r.text;
        return out;
    }
};

} // namespace qv::test
