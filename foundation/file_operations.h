#pragma once

#include "platform/ole_date.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

// The library's file and folder operations. Paths are literal: "*" and "?" are ordinary
// characters in Linux names, so only the ...Matching entry points match patterns, and only
// where the program itself passes one. All of them run on the user-interface thread.
// A rename or move never replaces an existing file; copies are written under a temporary
// name beside the target and renamed into place; a replaced target goes to the Trash.

// File times in nanoseconds since 1970-01-01 UTC, handed unchanged from one file to another.
// CreationTime is the birth time where the file system keeps one (0 otherwise); it cannot be set.
struct FileTimes {
    int64_t CreationTime = 0;
    int64_t LastAccessTime = 0;
    int64_t LastWriteTime = 0;
};

// Copies source to target (a file path, or a folder path ending in "/" that receives the source's
// name): under a temporary name beside the target ("<target without extension>.~NN"), then a rename
// that replaces an existing target in one step, then the old version to the Trash; the copy carries
// the source's access and write times. False, touching nothing, when source and target are the same file or the target
// exists and overwrite is false. Raises AppError (source "Lib09.lib_CopyFile") when the copy, the delete of the old
// target or the rename fails; the old target is then still in place. retry is accepted for the callers and has no
// effect: a failure is raised at once.
bool lib_CopyFile(const QString& source, const QString& target, bool overwrite, bool retry = false);
// Every file of folder whose name matches pattern (lib_Like rules, case ignored) into targetFolder.
// True when at least one matched and every match was copied; raises at the first failing match.
bool lib_CopyMatchingFiles(
    const QString& folder, const QString& pattern, const QString& targetFolder, bool overwrite, bool retry = false);

// Moves source to target: a rename on one file system, otherwise a durable copy that is checked
// before the source is deleted. Same rules for the target and overwrite as lib_CopyFile.
// True when the file is at the target and the source is gone.
bool lib_MoveFile(const QString& source, const QString& target, bool overwrite, bool retry = false);

// Deletes a file to the Trash (or permanently); a file that survives the Trash is deleted
// permanently once. True when no file of that name exists afterwards (also when none did).
// Raises with the source "Lib09.lib_KillFile".
bool lib_KillFile(const QString& path, bool permanent = false);
// Deletes every file of folder matching pattern; true when none is left.
bool lib_KillMatchingFiles(const QString& folder, const QString& pattern, bool permanent = false);

// Removes a folder (or only what it holds). Refuses, with a critical box, an empty or relative
// path, "/", the drive roots ("/media/<user>/<label>", "/run/media/<user>/<label>", "/mnt/<name>",
// also when reached through a link) and the home folder. folder receives its trimmed form (blanks and one trailing
// "/"). Symbolic links inside are removed, never followed; file systems mounted inside are not entered.
bool lib_Deltree(QString& folder, bool contentsOnly, int countdownSeconds, bool permanent);

// Creates folder and every missing parent. True when it exists afterwards; raises with the
// source "Lib09.lib_MakePath" when a part cannot be made. A relative path is taken from "/".
bool lib_MakePath(const QString& folder);

// True when path (surrounding double quotes ignored) names a file, not a folder.
bool lib_FileExists(const QString& path);
// True when at least one file of folder matches pattern.
bool lib_FileExistsMatching(const QString& folder, const QString& pattern);

// True when the file cannot be renamed to its own name for a reason other than not being there.
// Linux has no share locks, so a file held open by another program is not "in use" here.
bool lib_FileInUse(const QString& path);

// The file's time of one kind ("C" creation, "A" last access, anything else last write) as a
// local date, or as UTC with utc. With newDate that time is set first (read as UTC with utc,
// else as local time) and the result is the time read again as a local date. The zero date
// when nothing of that name exists. A creation time cannot be set on Linux; it is left as it is.
OleDate lib_FileDate(
    const QString& path, const QString& kind, std::optional<OleDate> newDate = std::nullopt, bool utc = false);
bool lib_GetFileTimes(const QString& path, FileTimes& times);
// Sets the access and write times; true when they were set.
bool lib_SetFileTimes(const QString& path, const FileTimes& times);

// Renames or moves oldPath to newPath, never replacing an existing newPath; across file systems
// a file is copied, checked and then deleted. True when it succeeded.
bool lib_NameFile(const QString& oldPath, const QString& newPath);
// Renames a file inside its folder; only the file-name part of newName is used.
bool lib_RenameFile(const QString& path, const QString& newName);

// Linux has no short names: the path itself when it exists, else "".
QString lib_ShortPath(const QString& path);

// The temporary name lib_CopyFile draws for target: target without extension, then, once the run
// has its mark (setCopyTempOwner), ".qv-<PC>-<machine>-<process>", then ".~" and two digits (more
// for numbers past 99). The mark tells the start-up clean-up which leftovers are this machine's own
// from a run that has ended, so it never takes a copy another PC or a running process writes.
QString copyTempName(const QString& target, int number);
// Gives the run's temporary names their mark: pcName (letters and digits kept, the rest "_"), this
// machine's and this process's numbers. Call once at start-up.
void setCopyTempOwner(const QString& pcName);
// Writes bytes to path in one step: under the temporary name temp (made here, never one that
// exists), synced, then renamed over path, and the folder synced. False, and path as it was, on
// failure. step, when given, is called after the file is written and after the rename (for trials).
bool writeFileReplacing(
    const QString& path, const QByteArray& bytes, const QString& temp, const std::function<void()>& step = {});
// writeFileReplacing under a temporary name of copyTempName's, its folder noted for the start-up
// clean-up, so that a kill leaves nothing past the next start.
bool saveFileReplacing(const QString& path, const QByteArray& bytes);
// Whether fileName is a temporary name copyTempName makes for a target named targetFileName (any
// mark, any number).
bool isCopyTempNameOf(const QString& fileName, const QString& targetFileName);
// The number of the draw-th try of a temporary name: a few random two-digit numbers, then every
// two-digit number, then wider random ones, so that leftover names never block a copy.
int copyTempNumber(int draw);

} // namespace qv
