#include "storage/settings.h"

#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/message_presenter.h"
#include "platform/profile_strings.h"
#include "platform/program_end.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "storage/globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

namespace qv {

namespace {

const QString kSection = QStringLiteral("Settings");

QString joinPath(const QString& folder, const QString& name)
{
    return lib_CombinePath(folder, name);
}

QString dataFile(const QString& suffix)
{
    return joinPath(GetAppDataDir(), QLatin1String(kExeName) + suffix);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The token's folder: exact case, and only at a "/" boundary.
bool realPathInFolder(const QString& path, const QString& folder, QString* rest)
{
    if (folder.isEmpty() || !path.startsWith(folder, Qt::CaseSensitive))
        return false;
    const QString tail = path.mid(folder.size());
    if (!tail.isEmpty() && !tail.startsWith(QLatin1Char('/')))
        return false;
    *rest = tail;
    return true;
}

// The token itself ignores case, as it always did.
bool tokenPath(const QString& path, const QString& token, QString* rest)
{
    if (!path.startsWith(token, Qt::CaseInsensitive))
        return false;
    const QString tail = path.mid(token.size());
    if (!tail.isEmpty() && !tail.startsWith(QLatin1Char('/')))
        return false;
    *rest = tail;
    return true;
}

QString settingText(const Variant& value)
{
    return value.displayText();
}

// One message for a settings file that cannot be used, however often it is read or written.
bool gSettingsTroubleShown = false;
bool gUnreadableShown = false; // that message said that nothing can be saved

// A settings file that is there but cannot be read (a pipe, a folder, far too large, no access):
// shown once; the settings file goes to the Trash, so that the program carries on as without
// settings and can write a new one. The administrator file is never moved: without it this
// would no longer be a portable copy.
void reportUnreadable(const QString& path, ReadResult read, bool moveAside)
{
    if (read == ReadResult::Ok || read == ReadResult::Missing || gSettingsTroubleShown)
        return;
    gSettingsTroubleShown = true;
    gUnreadableShown = true;
    QString outcome;
    if (moveAside) {
        QString error;
        const bool moved
            = seam<RecycleBin>().moveToTrash(path, &error) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
        outcome = moved ? QStringLiteral("It was moved to the Trash; the program goes on without its settings.")
                        : QStringLiteral("It could not be moved to the Trash; the program goes on without its "
                                         "settings, and none can be saved until it is removed.");
    } else {
        outcome = QStringLiteral("The program goes on without the settings it holds.");
    }
    lib_Exclamation(QStringLiteral("The settings file %1 could not be read (%2). %3")
                        .arg(path, readResultText(read, kMaxProfileFileBytes), outcome));
}

// " (reason); it was left as it was" when a write was refused for a reason the user can act on.
QString because(const QString& reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(" (%1); it was left as it was").arg(reason);
}

// Settings that single writes could not save while failures are gathered, and why the first failed.
int gGathering = 0;
QStringList gUnsavedKeys;
QString gUnsavedReason;

// One box a run for the settings single writes could not save: a settings file near its cap
// refuses every new key at each start, and a short one may still fit between two that do not.
void reportUnsaved(const QStringList& keys, const QString& reason)
{
    if (keys.isEmpty() || gSettingsTroubleShown)
        return;
    gSettingsTroubleShown = true;
    const QString file = GetSettingsFilePath();
    if (keys.size() == 1) {
        lib_Exclamation(
            QStringLiteral("The setting %1 could not be saved in %2%3.").arg(keys[0], file, because(reason)));
        return;
    }
    const QString names
        = keys.mid(0, keys.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + keys.last();
    lib_Exclamation(QStringLiteral("The settings %1 could not be saved in %2%3.").arg(names, file, because(reason)));
}

} // namespace

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString GetAppDataDir()
{
    return joinPath(withoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
        QLatin1String(kExeName));
}

QString GetDatabasePath()
{
    const QString path = dataFile(QStringLiteral("Data.mdb"));
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isFile()) {
        // A folder or a named pipe: no repair could make it a database.
        lib_SystemBox(MsgIcon::Critical,
            QStringLiteral("Fatal Error: the database is not a regular file (a folder or a named pipe, say); nothing "
                           "was repaired. Move it aside, then start Quorvantelmisk again.")
                + QLatin1Char('\n') + path);
        seam<ProgramEnd>().endNow(1);
    }
    if (!lib_FileExists(path)) {
        lib_SystemBox(
            MsgIcon::Critical, QStringLiteral("Fatal Error: database file not found") + QLatin1Char('\n') + path);
        seam<ProgramEnd>().endNow(1);
    }
    return path;
}

QString GetDebugFilePath()
{
    return dataFile(QStringLiteral("Debug.txt"));
}

QString GetDebug1FilePath()
{
    return dataFile(QStringLiteral("Debug1.txt"));
}

QString GetUndoFilePath()
{
    return joinPath(
        GetAppDataDir(), QStringLiteral("_Undos_") + GetIniSetting(QStringLiteral("PCname")) + QStringLiteral(".log"));
}

QString GetSettingsFilePath()
{
    return dataFile(QStringLiteral(".ini"));
}

QString GetAdminSettingsFilePath()
{
    return dataFile(QStringLiteral("P.ini"));
}

QString GetIniSetting(const QString& key, const Variant& defaultValue, bool* fromAdmin)
{
    const QString def = settingText(defaultValue);
    const QString adminFile = GetAdminSettingsFilePath();
    QString value;
    bool locked = false;
    if (lib_FileExists(adminFile)) {
        ReadResult read = ReadResult::Ok;
        value = lib_ReadProfileString(kSection, key, def, adminFile, &read);
        reportUnreadable(adminFile, read, false);
        gblnPortableCopy = true;
    }
    if (value.isEmpty()) {
        const QString file = GetSettingsFilePath();
        ReadResult read = ReadResult::Ok;
        value = lib_ReadProfileString(kSection, key, def, file, &read);
        reportUnreadable(file, read, true);
    } else if (value == QLatin1String(" ")) {
        value.clear();
        locked = true;
    } else {
        locked = true;
    }
    if (fromAdmin)
        *fromAdmin = locked;
    if (!value.isEmpty()
        && (key == QLatin1String("SrcDir") || key == QLatin1String("TgtDir") || key == QLatin1String("BatchXfrDir")))
        value = lib_RelToAbsPath(value, programFolder());
    return value;
}

bool SaveIniSetting(const QString& key, const Variant& value)
{
    const QString file = GetSettingsFilePath();
    QString reason;
    if (lib_WriteProfileString(kSection, key, settingText(value), file, &reason))
        return true;
    if (gGathering == 0) {
        reportUnsaved({ key }, reason);
        return false;
    }
    if (!gUnsavedKeys.contains(key))
        gUnsavedKeys.append(key);
    if (gUnsavedReason.isEmpty())
        gUnsavedReason = reason;
    return false;
}

bool SaveIniSettings(const QList<std::pair<QString, Variant>>& settings)
{
    const QString file = GetSettingsFilePath();
    QList<ProfileEntry> entries;
    entries.reserve(settings.size());
    for (const auto& [key, value] : settings)
        entries.append({ key, settingText(value) });
    QString reason;
    if (lib_WriteProfileStrings(kSection, entries, file, &reason))
        return true;
    // The user's own save is told of each time, unless the file was already said to be unusable.
    if (!gUnreadableShown) {
        gSettingsTroubleShown = true;
        lib_Exclamation(QStringLiteral("The settings could not be saved in %1%2.").arg(file, because(reason)));
    }
    return false;
}

UnsavedSettingsGathered::UnsavedSettingsGathered()
{
    ++gGathering;
}

UnsavedSettingsGathered::~UnsavedSettingsGathered()
{
    if (--gGathering > 0)
        return;
    const QStringList keys = std::exchange(gUnsavedKeys, {});
    const QString reason = std::exchange(gUnsavedReason, {});
    reportUnsaved(keys, reason);
}

void resetSettingsMessages()
{
    gSettingsTroubleShown = false;
    gUnreadableShown = false;
    gUnsavedKeys.clear();
    gUnsavedReason.clear();
}

QString ConvertSpecialFolderPath(const QString& path, bool toToken)
{
    struct Special {
        QString token;
        QString folder;
    };
    // Pictures first: it usually lies inside the documents folder.
    const Special specials[] = {
        { QStringLiteral("<My Pictures>"),
            withoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)) },
        { QStringLiteral("<My Documents>"),
            withoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) },
    };
    QString rest;
    for (const Special& s : specials) {
        if (toToken ? realPathInFolder(path, s.folder, &rest) : tokenPath(path, s.token, &rest))
            return joinPath(toToken ? s.token : s.folder, rest);
    }
    return path;
}

} // namespace qv
