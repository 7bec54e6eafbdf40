#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qv {

// Starts program with its arguments as a list, never through a shell. With wait, window events
// keep running until it ends (exitCode then receives its code) or timeoutSeconds (0 = none) pass.
// True when the program started. Raises with the source "Lib09.lib_RunApplication".
bool lib_RunApplication(const QString& program, const QStringList& arguments, bool wait, int* exitCode = nullptr,
    const QString& startFolder = {}, int timeoutSeconds = 0);

// Repairs an SQLite database file: an integrity check, VACUUM INTO a new file beside the target,
// a check of that file, then an atomic swap into place with the database's times; the replaced
// file goes to the Trash. An empty target means the database itself (target then receives its
// path). False, with the database untouched, when the target exists and overwrite is false, when
// the database fails its check, when a -journal or -wal file beside it says it is in use or
// needs recovery by its own program, or when any step fails. password is not used.
bool lib_CompactDatabaseCL(
    const QString& database, QString& target, bool overwrite, const QString& password, bool workOnCopy);

// Opens the in-app help window on an HTML help file; topic is a page beside it, anchor a place
// in the page. False when the file (or the page) is missing.
bool lib_DisplayHelp(const QString& helpFile, const QString& topic = {}, const QString& anchor = {});

// The 32-bit id of the root file system made positive; drive is ignored (one root here). 0 when
// it cannot be read; raises the overflow error 6 for the one id without a positive counterpart.
int32_t lib_GetSerialNumber(const QString& drive);

// The shell's folder ids the program passes: 35 common application data, 5 My Documents,
// 39 My Pictures. The folder is not created; "" for any other id.
QString lib_GetSpecialFolder(int32_t folderId);

// Without a prefix: the temporary folder of this run (private, mode 0700, removed at exit), with
// a trailing "/". With a prefix: a new empty file there named prefix + four hexadecimal digits
// + ".tmp"; with an extension the name ends in "." + extension instead (that file is not made).
// "" on failure.
QString lib_GetTempFileName(const QString& prefix = {}, const QString& extension = {});

} // namespace qv
