/*
 * Stores what the Options window holds and carries out what follows from a changed folder or PC
 * name. The order of calls matters: currentStoredFolders first, while the old values can still be
 * read, then writeOptions, and applySaveConsequences once that has succeeded. The values are split
 * in two sets, one for the settings file and one for the parameter row, and both are built as name
 * and value pairs before being written.
 */
#include "admin/settings_save.h"

#include "admin/settings_validation.h"
#include "foundation/conversion.h"
#include "foundation/error_handler.h"
#include "foundation/file_operations.h"
#include "foundation/path_helpers.h"
#include "platform/app_error.h"
#include "storage/batch/file.h"
#include "storage/families/database.h"
#include "storage/exchange/cd_web.h"
#include "storage/globals.h"
#include "storage/settings.h"

#include <QDir>
#include <QSaveFile>

namespace qv {

namespace {

Variant flag(bool on)
{
    return Variant(on ? QStringLiteral("1") : QStringLiteral("0"));
}

Variant stop(int value)
{
    return Variant(QString::number(value));
}

Variant realFolder(const QString& typed)
{
    // Tokens are expanded here, so the settings file receives the real path and not the form shown
    // in the box.
    return Variant(ConvertSpecialFolderPath(typed, false));
}

Variant sessionEnd(const QString& text)
{
    // A text that does not parse is kept as typed. After a passed validateOptions this does not
    // arise, as it refuses such session ends.
    const std::optional<double> t = parseTimeOfDay(text);
    return t ? Variant::date(*t) : Variant(text);
}

QString lastTwoLevels(const QString& folder)
{
    // For D:/Photos/2020/In the last two levels give "..\2020\In".
    QString tail = lib_PathPart(folder, -2, false, true, false, true);
    tail.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("..\\") + tail;
}

bool writeFlagFile(const QString& oldSrc, const QString& newTyped)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an earlier flag file as it was.
    QSaveFile f(lib_CombinePath(GetAppDataDir(), QLatin1String(kSrcDirChangeFlagName)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = srcDirChangeFlagText(oldSrc, newTyped);
    if (f.write(text) != text.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace

StoredFolders currentStoredFolders()
{
    StoredFolders s;
    s.srcDir = GetIniSetting(QStringLiteral("SrcDir"));
    s.tgtDir = GetIniSetting(QStringLiteral("TgtDir"));
    s.pcName = GetIniSetting(QStringLiteral("PCname"));
    // Taken now because the path is built from the stored PC name; after the save the same call
    // gives the new name's path.
    s.undoFilePath = GetUndoFilePath();
    return s;
}

QList<std::pair<QString, Variant>> optionsIniRows(const OptionsValues& v)
{
    return {
        { QStringLiteral("SrcDir"), realFolder(v.srcDir) },
        { QStringLiteral("TgtDir"), realFolder(v.tgtDir) },
        { QStringLiteral("PCname"), Variant(v.pcName) },
        { QStringLiteral("SrcDirInclSubs"), flag(v.srcDirInclSubs) },
        { QStringLiteral("AssnSubToTgt"), flag(v.assnSubToTgt) },
        { QStringLiteral("AssnSrcSubToTgt"), flag(v.assnSrcSubToTgt) },
        { QStringLiteral("BeepOnDtChg"), flag(v.beepOnDtChg) },
        { QStringLiteral("ReloadUndoThumbs"), flag(v.reloadUndoThumbs) },
        { QStringLiteral("MaxReloadUndoThumbs"), Variant(v.maxReloadUndoThumbs) },
        { QStringLiteral("CreateBatchs"), flag(v.createBatchs) },
        { QStringLiteral("BatchOnly"), flag(v.batchOnly) },
        { QStringLiteral("KeepLgPicOnTop"), flag(v.keepLgPicOnTop) },
        { QStringLiteral("TargetResize"), flag(v.targetResize) },
        { QStringLiteral("TargetResizeMD"), stop(v.targetResizeMD) },
        { QStringLiteral("TargetResizeQ"), stop(v.targetResizeQ) },
        { QStringLiteral("AutoReselPriv"), flag(v.autoReselPriv) },
        { QStringLiteral("BatchXfrDir"), realFolder(v.batchXfrDir) },
        { QStringLiteral("UnallocResize"), flag(v.unallocResize) },
        { QStringLiteral("UnallocResizeMD"), stop(v.unallocResizeMD) },
        { QStringLiteral("UnallocResizeQ"), stop(v.unallocResizeQ) },
        { QStringLiteral("PortableCopyXfrDir"), realFolder(v.portableCopyXfrDir) },
        { QStringLiteral("ResizeExclFam"), Variant(QString::number(v.resizeExclFam)) },
        { QStringLiteral("WebTgtDir"), realFolder(v.webTgtDir) },
        { QStringLiteral("WebMinDate"), Variant(formatSettingDate(v.webMinDate)) },
        { QStringLiteral("WebMaxDate"), Variant(formatSettingDate(v.webMaxDate)) },
        { QStringLiteral("WebTgtInclFam"), flag(v.webTgtInclFam) },
        { QStringLiteral("CdTgtDir"), realFolder(v.cdTgtDir) },
        { QStringLiteral("CdMinDate"), Variant(formatSettingDate(v.cdMinDate)) },
        { QStringLiteral("CdMaxDate"), Variant(formatSettingDate(v.cdMaxDate)) },
        { QStringLiteral("CdTgtInclFam"), flag(v.cdTgtInclFam) },
    };
}

QList<std::pair<QString, Variant>> optionsDbRows(const OptionsValues& v)
{
    // Brackets are dropped before storing, the opening one in this call and the closing one in the
    // next.
    QString privacy = lib_DropChars(v.privacyText, QStringLiteral("("), false, true);
    privacy = lib_DropChars(privacy, QStringLiteral(")"), false, false);
    return {
        { QStringLiteral("PrivacyText"), Variant(privacy) },
        { QStringLiteral("MorningSessEnd"), sessionEnd(v.morningSessEnd) },
        { QStringLiteral("AfternoonSessEnd"), sessionEnd(v.afternoonSessEnd) },
        { QStringLiteral("WebAllowPriv"), Variant(v.webAllowPriv ? 1 : 0) },
        { QStringLiteral("WebCopyPriv"), Variant(v.webCopyPriv ? 1 : 0) },
        { QStringLiteral("CdAllowPriv"), Variant(v.cdAllowPriv ? 1 : 0) },
        { QStringLiteral("CdCopyPriv"), Variant(v.cdCopyPriv ? 1 : 0) },
    };
}

bool writeOptions(const OptionsValues& values)
{
    try {
        // Opened before the first parameter is set, so that leaving this scope without a commit,
        // by return or by exception, undoes them all.
        Transaction transaction(DbConn());
        for (const auto& [column, value] : optionsDbRows(values))
            SetDbParam(column, value);
        // The settings file is written while the transaction is still open, so a failure here can
        // still take the parameter changes back.
        if (!SaveIniSettings(optionsIniRows(values)))
            return false; // reported; the transaction rolls back
        transaction.commit();
        return true;
    } catch (const AppError& e) {
        // The error is reported here and becomes a false result, so an AppError does not reach the
        // caller.
        lib_ErrorHandler(QStringLiteral("frmSettings.cmdSave_Click"), e.number(), e.description(), true);
        return false;
    }
}

QString comparableFolder(const QString& folder)
{
    // An empty setting must stay empty: made absolute, it would turn into the program's folder,
    // and applySaveConsequences could no longer tell that no folder was set before.
    if (folder.isEmpty())
        return {};
    // Cleaning makes different spellings of one path equal: "D:/Pics/" and "D:/Pics/Old/.." both
    // become "D:/Pics". Letter case is not levelled.
    return QDir::cleanPath(lib_RelToAbsPath(ConvertSpecialFolderPath(folder, false), programFolder()));
}

QByteArray srcDirChangeFlagText(const QString& oldSrcDir, const QString& newSrcDirTyped)
{
    // The old folder comes first and the new one second.
    return (lastTwoLevels(oldSrcDir) + QStringLiteral("\r\n") + lastTwoLevels(newSrcDirTyped) + QStringLiteral("\r\n"))
        .toUtf8();
}

SaveConsequences applySaveConsequences(
    const StoredFolders& old, const OptionsValues& v, const std::function<void()>& clearUndos)
{
    SaveConsequences done;
    if (v.createBatchs) {
        // An empty old name means the PC is being named for the first time, so there is no batch
        // file under an earlier name to follow.
        if (!old.pcName.isEmpty() && old.pcName != v.pcName) {
            // Kept before SetBatchfileName runs, since the rename needs both the earlier path and
            // the name gstrBatchfile holds afterwards.
            const QString previous = gstrBatchfile;
            SetBatchfileName(false);
            done.batchFileRenamed = !previous.isEmpty() && lib_RenameFile(previous, lib_ExtractFileName(gstrBatchfile));
        }
        const QString oldSrc = comparableFolder(old.srcDir);
        const QString oldTgt = comparableFolder(old.tgtDir);
        const QString newSrc = comparableFolder(v.srcDir);
        const QString newTgt = comparableFolder(v.tgtDir);
        // A folder set for the first time does not count as changed, because its old value is
        // empty.
        const bool srcChanged = !oldSrc.isEmpty() && oldSrc != newSrc;
        const bool tgtChanged = !oldTgt.isEmpty() && oldTgt != newTgt;
        if (srcChanged || tgtChanged) {
            // A batch file that is named but not yet on disk has nothing to close.
            if (!gstrBatchfile.isEmpty() && lib_FileExists(gstrBatchfile)) {
                SetBatchfileName(true);
                done.batchFileClosed = true;
            }
            if (clearUndos)
                clearUndos();
            done.undosCleared = true;
        }
        // A move of the target folder alone writes no flag file.
        if (!v.srcDir.isEmpty() && srcChanged)
            done.flagFileWritten = writeFlagFile(old.srcDir, v.srcDir);
    }
    // This stands outside the createBatchs branch because the undo file carries the PC name with
    // or without batch files. The old path comes from the snapshot, while GetUndoFilePath now
    // answers for the new name.
    if (old.pcName != v.pcName && lib_FileExists(old.undoFilePath))
        done.undoFileRenamed = lib_RenameFile(old.undoFilePath, lib_ExtractFileName(GetUndoFilePath()));
    return done;
}

} // namespace qv
