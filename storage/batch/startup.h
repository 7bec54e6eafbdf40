#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace qv {

inline constexpr qint64 kLargeBatchfileLines = 2500;

// Lines of a file (header included), ended by CR LF, CR or LF; a last line without an end counts.
// Reads in blocks, so any length is fine; -1 when the file cannot be read.
qint64 countBatchfileLines(const QString& path);

// What the start-up check reads, and how it turns the feature off.
struct BatchStartupInput {
    QString createBatchs; // the setting's text
    bool createBatchsLocked = false; // given by the administrator file
    QString srcDir, tgtDir;
    QString dataDir;
    QString pcName;
    QString title = QStringLiteral("Quorvantelmisk");
    std::function<bool()> turnOff; // saves CreateBatchs "0"
    std::function<bool(const QString&)> trash; // deletes the current file to the Trash
};

// The start-up check before the replay: the new value of gstrBatchfile ("" while batch files are
// off). Asks about a current file of more than 2,500 lines through the message-box seam.
QString checkBatchStartup(const BatchStartupInput& in);

} // namespace qv
