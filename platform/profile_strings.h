#pragma once

#include "platform/regular_file.h"

#include <QList>
#include <QString>

namespace qv {

// INI-style profile files with the rules the program's settings files were written under:
// section and key names ignore case, the first matching section and key win, blanks around
// names and values are dropped, one pair of enclosing double or single quotes is removed from a
// value, a default comes back without its trailing blanks,
// and a value comes back as at most kProfileValueMax characters. Files are UTF-8; lines end in
// CR, LF or CR LF when read and in CR LF when written. Lines a write does not touch are kept
// byte for byte. Called from the user-interface thread; nothing is cached between calls.
inline constexpr int kProfileValueMax = 254;

// An empty file argument means the system's own profile file, which here is a file of the
// program's own: "WIN.INI" in the program's data folder (see systemProfileFile()).
QString systemProfileFile();

// A profile file is read only when it is a regular file of at most this size, opened without
// blocking; a program's settings stay far below it.
inline constexpr qint64 kMaxProfileFileBytes = 1024 * 1024;

// The value of key in section, or defaultValue (cut to kProfileValueMax characters) when the
// file, the section or the key is missing or the file cannot be read. *read, when given, says
// how reading the file went.
QString lib_ReadProfileString(const QString& section, const QString& key, const QString& defaultValue,
    const QString& file, ReadResult* read = nullptr);

// Sets key in section to value, adding the section (at the end of the file) and the key (after
// the last entry of the section) when missing, and creating a missing file; a missing folder is not
// created. The file is replaced atomically through a temporary file beside it; one that cannot
// be read first (see kMaxProfileFileBytes) is never replaced, nor is a file made that the reader
// would refuse (larger than kMaxProfileFileBytes). False when the write failed or when a name or the value
// cannot be written as one line (CR, LF or NUL in it,
// "]" in the section, "=" in the key, an empty name); *reason, when given, then says why where
// the caller could not tell (empty otherwise).
bool lib_WriteProfileString(
    const QString& section, const QString& key, const QString& value, const QString& file, QString* reason = nullptr);

struct ProfileEntry {
    QString key;
    QString value;
};
// Sets several keys of one section with one replacement of the file, in the order given: either
// every entry is written or the file is left as it was. False, writing nothing, when any name or
// value cannot be written.
bool lib_WriteProfileStrings(
    const QString& section, const QList<ProfileEntry>& entries, const QString& file, QString* reason = nullptr);

} // namespace qv
