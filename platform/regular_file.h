#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace qv {

// Files that come from outside (a shared transfer folder, another PC's batch file) may be named
// pipes, devices or sockets: opening one for reading can block for ever, and a device can be
// endless. These take regular files only, opened without blocking and without following a
// symbolic link in the last part of the path.

// True when path itself (not a link to it) is a regular file.
bool isRegularFile(const QString& path);

// The size a reader of the file meets: the larger of its length and the space it takes, so a
// sparse file counts with all of its length. -1 when path is no regular file.
qint64 regularFileSize(const QString& path);

enum class ReadResult { Ok, Missing, NotRegular, TooLarge, Unreadable };

// Opens path for reading into file when it is a regular file. The file is read through file
// afterwards; it is closed with file.
ReadResult openRegularFile(const QString& path, QFile& file);

// Reads a whole regular file of at most maxBytes (also when it grows while it is read).
ReadResult readRegularFile(const QString& path, qint64 maxBytes, QByteArray* out);

// A short English text for a result other than Ok ("it is not a regular file", ...).
QString readResultText(ReadResult result, qint64 maxBytes = 0);

} // namespace qv
