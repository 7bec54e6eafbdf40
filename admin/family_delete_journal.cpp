/*
 * Saves and reads back one pending family delete as a small UTF-8 text file of seven lines:
 * version, id, name, folder, batch file, batch size and a closing "end". The writer goes through
 * QSaveFile, so the path holds either the older record or the whole new one. The reader accepts a
 * file only when the version, both numbers and the end mark are right.
 */
#include "admin/family_delete_journal.h"

#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace qv {

namespace {
const QString kVersion = QStringLiteral("delete v1");
constexpr qint64 kMaxJournalBytes = 1 << 20;
}

QString familyDeleteJournalPath()
{
    return QDir(GetAppDataDir()).filePath(QStringLiteral("_FamilyDelete.log"));
}

bool writeFamilyDeleteJournal(const QString& path, const FamilyDeleteRecord& record)
{
    const QStringList lines { kVersion, QString::number(record.id), record.name, record.folder, record.batchFile,
        QString::number(record.batchSize), QStringLiteral("end") };
    // A line break inside a name or path would shift the later lines, and the reader finds its
    // fields by position.
    for (const QString& line : lines)
        if (line.contains(u'\n') || line.contains(u'\r'))
            return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return f.commit();
}

std::optional<FamilyDeleteRecord> readFamilyDeleteJournal(const QString& path, QString* why)
{
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxJournalBytes) {
        *why = QStringLiteral("it cannot be opened or is too large");
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    bool idOk = false, sizeOk = false;
    FamilyDeleteRecord r;
    // The CR LF after "end" makes split return an eighth, empty element, so the test is for at
    // least seven.
    if (lines.size() >= 7) {
        r.id = lines[1].toInt(&idOk);
        r.name = lines[2];
        r.folder = lines[3];
        r.batchFile = lines[4];
        r.batchSize = lines[5].toLongLong(&sizeOk);
    }
    if (lines.size() < 7 || lines[0] != kVersion || !idOk || !sizeOk || lines[6] != QLatin1String("end")) {
        *why = QStringLiteral("it is not a whole record");
        return std::nullopt;
    }
    return r;
}

} // namespace qv
