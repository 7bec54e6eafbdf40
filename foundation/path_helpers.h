#pragma once

#include <QString>

namespace qv {

// Path text helpers. The separator is "/"; an absolute path begins with "/", whose root element is "/".
// The drive of an absolute path is the mount point of removable or network media it lies under
// ("/media/<user>/<label>", "/run/media/<user>/<label>", "/mnt/<name>"), otherwise "/"; a relative
// path has no drive. Except where noted they work on the text alone; the name routines trim the path
// and remove one pair of enclosing double quotes first.

// a and b joined with exactly one "/" at the joint; an empty piece gives the other one unchanged.
QString lib_CombinePath(const QString& a, const QString& b);
// The drive of the current directory.
QString lib_CurrentDrive();
// True when the path (made absolute as lib_RelToAbsPath does) names an existing folder.
bool lib_DirExists(const QString& path);
QString lib_DriveFromPath(const QString& path);
// The extension without its point, or "".
QString lib_ExtractFileExt(const QString& path);
// The last element of the path; "" for the bare root.
QString lib_ExtractFileName(const QString& path);
// The file name without its extension, or with wholePath the path without it.
QString lib_ExtractFileTitle(const QString& path, bool wholePath);
// The folder part without the trailing "/" ("/" for a file in the root); without the drive, the part
// after the drive's mount point.
QString lib_PathOnly(QString path, bool withDrive);
// One element of the path (level 1 the first usable one, -1 the last, 0 the last), or with upTo the
// elements from the first to it, with from the elements from it to the last. withoutRoot leaves the
// root "/" out; existing walks back (negative levels) to the deepest existing folder, or gives "".
QString lib_PathPart(const QString& path, int level, bool upTo, bool withoutRoot, bool existing, bool from);
// A relative path made absolute against base (the current directory or drive when base is "").
QString lib_RelToAbsPath(const QString& path, const QString& base);
// Whether path is folder itself or lies inside it, after both are made absolute against the
// working folder, cleaned and resolved through symbolic links as far as they exist.
bool isSameOrInsideFolder(const QString& path, const QString& folder);

} // namespace qv
