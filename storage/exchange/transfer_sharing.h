#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qv {

// A transfer folder that any number of PCs share. Each PC that uses it registers itself there
// (".pc-<PC>", its last use the file's time); a PC takes every other PC's file and leaves a marker
// beside it (".<file>.took-<PC>", holding what it took); the file leaves the folder only when every
// registered PC but its writer has taken it.
void registerSharingPc(const QString& xfrDir, const QString& pcName);
// The names of the registered PCs.
QStringList sharingPcs(const QString& xfrDir);
// The registered PCs (other than pcName) not seen for kLongUnseenDays, each with the day last seen.
inline constexpr int kLongUnseenDays = 30;
QStringList longUnseenPcs(const QString& xfrDir, const QString& pcName, const QDateTime& now);

// The marker of pcName beside the file at path: what it holds ("" when it took no version of it, or
// there is none).
QString takenMark(const QString& path, const QString& pcName);
bool setTakenMark(const QString& path, const QString& pcName, const QString& what);
// Whether every registered PC of xfrDir but writer holds a marker of what for the file at path.
bool takenByAll(const QString& xfrDir, const QString& path, const QString& writer, const QString& what);
// Removes the markers beside the file at path.
void removeTakenMarks(const QString& path);

// The PC whose batch file that is ("_Batchfile_<12 digits>_<PC>.log"), "" for another name.
QString batchFileWriter(const QString& fileName);
// Why the box names the PCs not seen for long, "" for none.
QString longUnseenText(const QStringList& pcs);

} // namespace qv
