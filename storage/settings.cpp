#include "storage/settings.h"

#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "platform/message_presenter.h"
#include "platform/profile_strings.h"
#include "platform/program_end.h"
#include "platform/seam.h"
#include "storage/globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
        value = lib_ReadProfileString(kSection, key, def, adminFile);
        gblnPortableCopy = true;
    }
    if (value.isEmpty()) {
        value = lib_ReadProfileString(kSection, key, def, GetSettingsFilePath());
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
    if (lib_WriteProfileString(kSection, key, settingText(value), file))
        return true;
    lib_Exclamation(QStringLiteral("The setting %1 could not be saved in %2.").arg(key, file));
    return false;
}

bool SaveIniSettings(const QList<std::pair<QString, Variant>>& settings)
{
    const QString file = GetSettingsFilePath();
    QList<ProfileEntry> entries;
    entries.reserve(settings.size());
    for (const auto& [key, value] : settings)
        entries.append({ key, settingText(value) });
    if (lib_WriteProfileStrings(kSection, entries, file))
        return true;
    lib_Exclamation(QStringLiteral("The settings could not be saved in %1.").arg(file));
    return false;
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
