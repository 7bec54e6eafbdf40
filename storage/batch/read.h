#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Batch files come from other PCs: what is read of one is bounded, so that a huge, sparse or
// endless file cannot exhaust the memory or hang the program, and a file that is refused is put
// out of the way, so that the next start-up does not meet it again.
inline constexpr qint64 kMaxBatchfileBytes = 64LL * 1024 * 1024;
inline constexpr qsizetype kMaxBatchLineBytes = 32 * 1024;
inline constexpr qsizetype kMaxBatchLines = 1'000'000;
// What a message box shows of a line read from a batch file.
inline constexpr qsizetype kMaxShownLineChars = 300;

struct BatchRead {
    enum class Result { Ok, Missing, Unreadable, Refused };
    Result result = Result::Ok;
    QString reason; // why it was refused or could not be read
};
// The lines of a batch file (splitBatchLines). Refused: not a regular file, too large, a line
// too long or too many lines.
BatchRead readBatchLines(const QString& path, QStringList* lines);

// Renames a refused batch file to "<name>.refused" (or "<name>.refused-N" when taken) in its
// folder, never replacing a file; the new path, or "" when it could not be renamed.
QString setBatchfileAside(const QString& path);

// The message for a refused batch file: its path, the reason and where it went.
QString refusedBatchfileText(const QString& path, const QString& reason, const QString& asidePath);

// text cut to at most maxChars characters, with "..." at the end when it was cut.
QString cutForDisplay(const QString& text, qsizetype maxChars = kMaxShownLineChars);

} // namespace qv
