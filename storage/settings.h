#pragma once

#include "platform/variant.h"

#include <QList>
#include <QString>
#include <utility>

namespace qv {

// The base name of the program's files (settings, database, logs) and the title of its boxes.
inline constexpr const char kExeName[] = "Quorvantelmisk";

// The data folder, ~/.local/share/Quorvantelmisk (following XDG_DATA_HOME), without a trailing "/".
// Nothing here creates it.
QString GetAppDataDir();
// The database path. When the file is missing it shows the fatal message and ends the program.
QString GetDatabasePath();
// Paths only; none of these tests whether the file exists.
QString GetDebugFilePath();
QString GetDebug1FilePath();
QString GetUndoFilePath();
QString GetSettingsFilePath();
QString GetAdminSettingsFilePath();

// A setting's text from the section "Settings": the administrator file first (its presence sets
// gblnPortableCopy; a single blank there locks the value as ""), then the settings file.
// *fromAdmin receives whether the value is locked. SrcDir, TgtDir and BatchXfrDir come back
// absolute, a relative value taken against the program's folder. Nothing is cached.
QString GetIniSetting(const QString& key, const Variant& defaultValue = {}, bool* fromAdmin = nullptr);
inline QString GetIniSetting(const QString& key, bool* fromAdmin)
{
    return GetIniSetting(key, Variant(), fromAdmin);
}
// A settings file that is there but cannot be read (not a regular file, too large, no access) is
// shown to the user once and moved to the Trash; reads then find no settings.
//
// Writes the value's text (numbers in decimal, truth values as True/False) into the settings
// file only. A failed write is shown to the user once a run (no box at all when the settings
// file's trouble was shown already); the result says whether it was written.
bool SaveIniSetting(const QString& key, const Variant& value);
// Several settings with one replacement of the settings file: all of them or, after the failure is
// shown to the user (each time: this is the user's own save, unless the file was shown to be
// unusable already), none.
bool SaveIniSettings(const QList<std::pair<QString, Variant>>& settings);

// While one lives, the settings SaveIniSetting could not save are gathered; when the last one
// ends, one box names them all (under the once-a-run rule above).
class UnsavedSettingsGathered {
public:
    UnsavedSettingsGathered();
    ~UnsavedSettingsGathered();
    UnsavedSettingsGathered(const UnsavedSettingsGathered&) = delete;
    UnsavedSettingsGathered& operator=(const UnsavedSettingsGathered&) = delete;
};

// Forgets that a settings file's trouble was shown, as a new run starts; for tests.
void resetSettingsMessages();

// Between real folder paths and the tokens "<My Pictures>" and "<My Documents>" (the XDG user
// folders). toToken true: real path -> token form; false: token form -> real path.
QString ConvertSpecialFolderPath(const QString& path, bool toToken);

// The program's folder, against which relative folder settings resolve.
QString programFolder();

} // namespace qv
