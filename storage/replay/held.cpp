#include "storage/replay/held.h"

#include "platform/app_error.h"
#include "storage/batch/file.h"
#include "storage/batch/read.h"
#include "storage/families/identity.h"
#include "storage/local/store.h"
#include "storage/replay/replay.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace qv {

namespace {

const QString kPrefix = QStringLiteral("_Batchfile_");
const QString kCameKey = QStringLiteral("database came from ");

// The PC a batch file's name gives, the whole name even when it holds an underscore.
QString writerOf(const QString& fileName)
{
    const qsizetype start = kPrefix.size() + 13;
    if (fileName.size() > start + 4 && fileName.startsWith(kPrefix) && fileName[start - 1] == u'_'
        && fileName.endsWith(QLatin1String(".log")))
        return fileName.mid(start, fileName.size() - start - 4);
    const QString title = QFileInfo(fileName).completeBaseName();
    return title.mid(title.lastIndexOf(u'_') + 1);
}

// The "yymmddhhnnss" a closed file's name holds, as a number; 0 when it holds none.
qint64 closedStamp(const QString& fileName)
{
    const QString digits = fileName.mid(kPrefix.size(), 12);
    if (!fileName.startsWith(kPrefix) || digits.size() != 12
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    return digits.toLongLong();
}

qint64 stampOf(const QDateTime& at)
{
    return at.isValid() ? at.toString(QStringLiteral("yyMMddHHmmss")).toLongLong() : 0;
}

// The export time of the newest database of pc taken or declined here, 0 for none.
qint64 cameFrom(LocalStore& store, const QString& pc)
{
    LocalStore::Query q = store.query(QStringLiteral("SELECT value FROM store_meta WHERE key = ?1"));
    q->bind(1, Variant(kCameKey + pc));
    return q->next() ? q->textAt(0).toLongLong() : 0;
}

struct FileFamilies {
    QList<std::pair<qint32, QString>> saved; // the families the saves' tags name
    QSet<QString> deleted; // the identities of the family folders it deletes
};

FileFamilies familiesOf(const QStringList& lines)
{
    FileFamilies out;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto code = batchCodeFromLine(lines[i]);
        if (!code || (*code != BatchCode::NS && *code != BatchCode::DTD))
            continue;
        const QHash<qint32, QString> named = familiesAfterBlock(lines, i + 1 + batchArgumentCount(*code));
        for (auto it = named.constBegin(); it != named.constEnd(); ++it) {
            if (*code == BatchCode::DTD)
                out.deleted.insert(*it);
            else
                out.saved.append({ it.key(), *it });
        }
    }
    return out;
}

} // namespace

HeldBatchfiles heldBatchfiles(const QStringList& files, const QString& dataDir, ReplayHost& host)
{
    HeldBatchfiles out;
    if (files.isEmpty() || host.familyIdNamed(QString()) < 0)
        return out;
    LocalStore* store = LocalStore::of(dataDir);
    if (!store)
        return out; // the replay leaves every file for later itself
    QSet<QString> gone;
    for (const KnownFamily& k : readDeletedFamilies(dataDir))
        gone.insert(k.identity);

    struct Read {
        QString path, sender;
        FileFamilies families;
    };
    std::vector<Read> read;
    QHash<QString, QSet<QString>> deletedBy; // sender -> the identities its files here delete
    for (const QString& path : files) {
        QStringList lines;
        Read r { path, writerOf(QFileInfo(path).fileName()), {} };
        if (readBatchLines(path, &lines).result == BatchRead::Result::Ok)
            r.families = familiesOf(lines);
        deletedBy[r.sender].unite(r.families.deleted);
        read.push_back(std::move(r));
    }
    const auto knownHere = [&](const QString& identity) {
        LocalStore::Query q = store->query(QStringLiteral("SELECT 1 FROM family_known WHERE identity = ?1 LIMIT 1"));
        q->bind(1, Variant(identity));
        return q->next();
    };
    // Waited for: a family this PC's database has under no ID, whose ID names no other child here (that is the
    // other PC's database given up here, or the two PCs giving one ID to two children: the replay lists those
    // as ever), and that this PC never knew nor deleted.
    const auto waitedFor = [&](const QString& sender, qint32 id, const QString& identity) {
        return host.familyIdOfIdentity(identity) == 0 && host.familyName(id).isEmpty()
            && host.familyIdentity(id).isEmpty() && !gone.contains(identity)
            && !deletedBy.value(sender).contains(identity) && !knownHere(identity);
    };
    QSet<QString> holding;
    for (const Read& r : read) {
        bool waits = holding.contains(r.sender);
        if (!waits && !r.families.saved.isEmpty()
            && cameFrom(*store, r.sender) < qMax<qint64>(closedStamp(QFileInfo(r.path).fileName()), 1)) {
            waits = std::any_of(r.families.saved.begin(), r.families.saved.end(),
                [&](const std::pair<qint32, QString>& f) { return waitedFor(r.sender, f.first, f.second); });
        }
        if (!waits)
            continue;
        out.files << r.path;
        if (!holding.contains(r.sender)) {
            holding.insert(r.sender);
            out.senders << r.sender;
        }
    }
    return out;
}

HeldBatchfiles heldBatchfilesHere(const ReplaySettings& s, ReplayHost& host)
{
    const QDir dir(s.dataDir);
    QStringList files;
    for (const QFileInfo& f : dir.entryInfoList({ QStringLiteral("_Batchfile_*.log") },
             QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase)) {
        if (f.filePath() != s.ownBatchfile && !isBatchFileOfPc(f.fileName(), s.pcName))
            files << f.filePath();
    }
    return heldBatchfiles(files, s.dataDir, host);
}

QString heldBatchfilesText(const QStringList& senders)
{
    if (senders.isEmpty())
        return {};
    return QStringLiteral("The batch files of %1 wait here, unreplayed: their saves name families that this PC's "
                          "database does not have yet. They are replayed once a families database that has them "
                          "is imported.")
        .arg(senders.join(QStringLiteral(", ")));
}

QString heldLookupFailedText(const QString& error)
{
    return QStringLiteral("The local record of the families this PC knows could not be read (%1), so the batchfiles "
                          "of other PCs were left for the next replay.")
        .arg(error);
}

bool noteDatabaseCame(const QString& dataDir, const QString& pc, const QDateTime& exported)
{
    LocalStore* store = LocalStore::of(dataDir);
    const qint64 stamp = stampOf(exported);
    if (!store || pc.isEmpty() || stamp <= 0)
        return false;
    try {
        if (cameFrom(*store, pc) >= stamp)
            return true;
        store->query(QStringLiteral("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, ?2)"))
            ->bindAll({ Variant(kCameKey + pc), Variant(QString::number(stamp)) })
            .execute();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace qv
