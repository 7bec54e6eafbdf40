/*
 * Keeps one report text in a fixed file of the data folder, written with Windows line ends and
 * read back with plain ones, so "a\nb" survives the round trip.
 */
#include "storage/replay/waiting_report.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qv {

namespace {
constexpr qint64 kMostBytes = 1 << 20;
}

QString waitingReportPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("_Replay report waiting.log"));
}

QString readWaitingReport(const QString& dataDir)
{
    QFile f(waitingReportPath(dataDir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reading stops after 1,048,576 bytes, so a longer report is shown without its end. Trimming
    // drops the line end that writing adds.
    return QString::fromUtf8(f.read(kMostBytes)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

bool writeWaitingReport(const QString& dataDir, const QString& text)
{
    QSaveFile f(waitingReportPath(dataDir));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString lines = text;
    const QByteArray bytes = lines.replace(u'\n', QStringLiteral("\r\n")).toUtf8() + "\r\n";
    // Without the commit QSaveFile discards the new text, so after a short write an earlier report
    // stays as it was.
    return f.write(bytes) == bytes.size() && f.commit();
}

void removeWaitingReport(const QString& dataDir)
{
    QFile::remove(waitingReportPath(dataDir));
}

QString waitingReportText(const QString& report)
{
    return QStringLiteral("The last processing of batchfiles was cut short before it could report what it did. It "
                          "found:\n\n")
        + report;
}

} // namespace qv
