#pragma once

#include "admin/options_values.h"
#include "platform/variant.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace qv {

inline constexpr char kSrcDirChangeFlagName[] = "_Flag_SrcDirChg.log";

// The stored values a save compares the new ones with, kept before anything is written.
struct StoredFolders {
    QString srcDir, tgtDir; // absolute, as GetIniSetting returns them
    QString pcName;
    QString undoFilePath; // built from the stored PC name
};
StoredFolders currentStoredFolders();

// The settings and parameter-row columns the Options window writes, in its order.
QList<std::pair<QString, Variant>> optionsIniRows(const OptionsValues& values);
QList<std::pair<QString, Variant>> optionsDbRows(const OptionsValues& values);

// Writes both sets: the parameter row in one transaction that commits only after the settings
// file has been replaced in one write. On a failure it is reported, the old settings and
// parameters stay whole, and the result is false.
bool writeOptions(const OptionsValues& values);

// A folder setting as a save compares it: token form expanded, made absolute against the program's
// folder and cleaned.
QString comparableFolder(const QString& folder);

// The two lines of the flag file: "..\" and the last two levels of each folder, joined with "\".
QByteArray srcDirChangeFlagText(const QString& oldSrcDir, const QString& newSrcDirTyped);

// What a save did besides writing the settings.
struct SaveConsequences {
    bool batchFileRenamed = false;
    bool batchFileClosed = false;
    bool undosCleared = false;
    bool flagFileWritten = false;
    bool undoFileRenamed = false;
};

// After the settings are written: the batch file follows a new PC name and is closed when a folder
// changed (with batch files on, clearUndos then runs), the flag file is written when the source
// folder moved, and the undo file follows a new PC name. Failed renames are ignored.
SaveConsequences applySaveConsequences(
    const StoredFolders& old, const OptionsValues& values, const std::function<void()>& clearUndos);

} // namespace qv
