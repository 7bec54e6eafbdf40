#include "admin/settings_validation.h"

#include "admin/globals.h"
#include "foundation/conversion.h"
#include "foundation/file_operations.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/trace_log.h"
#include "foundation/value_format.h"
#include "platform/app_error.h"
#include "platform/ole_date.h"
#include "storage/exchange/portable_copy.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv {

namespace {

QString cap(const char* caption)
{
    return QLatin1String(caption);
}

void fail(const QString& text)
{
    lib_SystemBox(MsgIcon::Exclamation, text);
}

bool ask(const QString& text)
{
    return lib_SystemBox(MsgIcon::Question, text, MsgButtons::YesNo, MsgAnswer::Yes) == MsgAnswer::Yes;
}

// A folder the stored settings already name: its absence is far more often a share not connected
// than a folder to make, so a bare Enter makes nothing.
bool askNamed(const QString& caption, const QString& waits)
{
    return lib_SystemBox(MsgIcon::Question,
               caption + QStringLiteral(" not found. Do you want to create it?") + QStringLiteral("\r\n\r\n")
                   + QStringLiteral("The settings already name this folder, so it may be on a share that is not "
                                    "connected now: then choose No and connect the share; ")
                   + waits + QStringLiteral(" until the folder is there."),
               MsgButtons::YesNo, MsgAnswer::No)
        == MsgAnswer::Yes;
}

QString declinedKey(const QString& caption, const QString& value)
{
    return caption + u'\n' + QDir::cleanPath(value);
}

// Asks about a named folder unless this session was told No for it already.
bool askNamedOnce(const QString& caption, const QString& value, const QString& waits)
{
    if (askNamed(caption, waits))
        return true;
    gAbsentFoldersDeclined.insert(declinedKey(caption, value));
    return false;
}

// Whether value is the folder the stored setting key names.
bool namedBefore(const char* key, const QString& value)
{
    const QString stored = GetIniSetting(QLatin1String(key));
    return !stored.trimmed().isEmpty()
        && QDir::cleanPath(ConvertSpecialFolderPath(tidyFolderText(stored), false)) == QDir::cleanPath(value);
}

// Creates the folder with its missing parents; a failure is reported and fails the check.
bool makeFolder(const QString& caption, const QString& folder)
{
    QString reason;
    try {
        if (lib_MakePath(folder) && lib_DirExists(folder))
            return true;
    } catch (const AppError& e) {
        reason = e.description();
    }
    fail(caption + QStringLiteral(" could not be created")
        + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    return false;
}

bool driveExists(const QString& value)
{
    const QString drive = lib_DriveFromPath(value);
    return !drive.isEmpty() && lib_DirExists(drive);
}

// The source and target rule: a missing folder fails when its drive is missing, else the user
// may have it created. A target folder the settings already named is asked for with No the
// default, and No goes on: saves and undos refuse until the folder is there.
bool requiredFolder(
    const QString& caption, const QString& value, const std::function<void()>& show, const char* namedKey = nullptr)
{
    if (lib_DirExists(value))
        return true;
    const bool named = namedKey && driveExists(value) && namedBefore(namedKey, value);
    if (named && gAbsentFoldersDeclined.contains(declinedKey(caption, value)))
        return true;
    show();
    if (!driveExists(value)) {
        fail(caption + QStringLiteral(" drive does not exist"));
        return false;
    }
    if (named)
        return !askNamedOnce(caption, value, QStringLiteral("saves and undos wait")) || makeFolder(caption, value);
    if (!ask(caption + QStringLiteral(" not found. Do you want to create it?")))
        return false;
    return makeFolder(caption, value);
}

// The transfer folders: only a missing folder on an existing drive is offered; No goes on.
bool transferFolder(const QString& caption, const QString& value, const std::function<void()>& show, const char* key)
{
    if (value.isEmpty() || lib_DirExists(value) || !driveExists(value))
        return true;
    const bool named = namedBefore(key, value);
    if (named && gAbsentFoldersDeclined.contains(declinedKey(caption, value)))
        return true;
    show();
    if (!(named ? askNamedOnce(caption, value, QStringLiteral("the transfers wait"))
                : ask(caption + QStringLiteral(" not found. Do you want to create it?"))))
        return true;
    return makeFolder(caption, value);
}

// The web and CD folders: a missing drive fails; a missing folder is offered, No goes on.
bool publishFolder(const QString& caption, const QString& value, const std::function<void()>& show)
{
    if (value.isEmpty() || lib_DirExists(value))
        return true;
    show();
    if (!driveExists(value)) {
        fail(caption + QStringLiteral(" drive does not exist"));
        return false;
    }
    if (!ask(caption + QStringLiteral(" not found. Do you want to create it?")))
        return true;
    return makeFolder(caption, value);
}

// The web and CD folders apart from the source folder, checked before one is offered for creation:
// their untagged copies under it would be listed as photos to sort again, and a source folder
// under them would take the copies in.
bool publishFolderApart(
    const QString& caption, const QString& value, const QString& src, const std::function<void()>& show)
{
    if (value.isEmpty())
        return true;
    QString clash;
    if (isSameOrInsideFolder(value, src) && isSameOrInsideFolder(src, value))
        clash = caption + QStringLiteral(" (") + value + QStringLiteral(") cannot be the Source Dir itself");
    else if (isSameOrInsideFolder(value, src))
        clash = caption + QStringLiteral(" (") + value + QStringLiteral(") cannot lie inside the Source Dir (") + src
            + QStringLiteral("): its copies would be listed there as photos to sort");
    else if (isSameOrInsideFolder(src, value))
        clash = QStringLiteral("The Source Dir (") + src + QStringLiteral(") cannot lie inside the ") + caption
            + QStringLiteral(" (") + value + QStringLiteral(")");
    if (clash.isEmpty())
        return true;
    show();
    fail(clash);
    return false;
}

bool validTime(const QString& text)
{
    const std::optional<double> t = parseTimeOfDay(text);
    return t && *t != 0.0;
}

} // namespace

QString tidyFolderText(const QString& text)
{
    return lib_DropChars(text, QStringLiteral("/"), false, false);
}

std::optional<double> parseTimeOfDay(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2})(?::(\d{1,2})(?::(\d{1,2}))?)?\s*(AM|PM|A|P)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hasMinutes = m.capturedLength(2) > 0;
    const QString half = m.captured(4).toUpper();
    if (!hasMinutes && half.isEmpty())
        return std::nullopt; // a bare number is no time
    int h = m.captured(1).toInt();
    const int min = hasMinutes ? m.captured(2).toInt() : 0;
    const int s = m.capturedLength(3) > 0 ? m.captured(3).toInt() : 0;
    if (min > 59 || s > 59)
        return std::nullopt;
    if (!half.isEmpty()) {
        if (h < 1 || h > 12)
            return std::nullopt;
        h = (h % 12) + (half.startsWith(QLatin1Char('P')) ? 12 : 0);
    } else if (h > 23) {
        return std::nullopt;
    }
    return timeSerial(h, min, s);
}

bool pcNameFitsFileName(const QString& name)
{
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || bad.contains(c))
            return false;
    }
    return true;
}

bool pcNameFitsLength(const QString& name)
{
    return name.toUtf8().size() <= kPcNameMaxBytes;
}

bool validateOptions(OptionsValues& v, bool fromMainWindow, const std::function<void()>& showWindow)
{
    const bool starting = !gblnFormLoaded;
    if (starting)
        lib_EventTimer(1);
    const auto value = [](QString& box) {
        box = tidyFolderText(box);
        return ConvertSpecialFolderPath(box, false);
    };

    const QString src = value(v.srcDir);
    if (!requiredFolder(cap(kCapSrcDir), src, showWindow))
        return false;

    // Copies in family folders under the source would be listed as source photos. Refused before the
    // target is offered for creation, so a refused target is never made.
    const QString tgt = value(v.tgtDir);
    if (v.srcDirInclSubs && isSameOrInsideFolder(tgt, src)) {
        showWindow();
        fail(QStringLiteral("Target Dir cannot be a subdir of SourceDir if '") + cap(kCapSrcDirInclSubs)
            + QStringLiteral("' is set"));
        return false;
    }
    if (!(v.createBatchs && v.batchOnly) && !requiredFolder(cap(kCapTgtDir), tgt, showWindow, "TgtDir"))
        return false;

    if (v.createBatchs && lib_Trim(v.pcName).isEmpty()) {
        showWindow();
        fail(QStringLiteral("Must have a PC name when '") + cap(kCapCreateBatchfiles)
            + QStringLiteral("' is set (ensure name is different to any other PC you will be running this app on)"));
        return false;
    }
    // The name is part of the batch and undo file names, with or without batch files.
    if (!pcNameFitsFileName(v.pcName)) {
        showWindow();
        fail(cap(kCapPcName)
            + QStringLiteral(" cannot hold any of the characters / \\ : * ? \" < > | nor control characters"));
        return false;
    }
    if (!pcNameFitsLength(v.pcName)) {
        showWindow();
        fail(cap(kCapPcName)
            + QStringLiteral(" can be at most %1 characters long, as it is part of the names of files in the transfer "
                             "folder (a letter outside A to Z, or another sign, may count as two to four)")
                  .arg(kPcNameMaxBytes));
        return false;
    }

    // Every refusal comes before any offer to create a folder.
    const QString web = value(v.webTgtDir);
    const QString cd = value(v.cdTgtDir);
    if (!fromMainWindow
        && !(publishFolderApart(cap(kCapWebTgtDir), web, src, showWindow)
            && publishFolderApart(cap(kCapCdTgtDir), cd, src, showWindow)))
        return false;
    const QString portable = value(v.portableCopyXfrDir);
    if (!fromMainWindow && isSameOrInsideFolder(portable, GetAppDataDir())
        && isSameOrInsideFolder(GetAppDataDir(), portable)) {
        showWindow();
        fail(ownDataFolderAsPortableText(portable));
        return false;
    }
    const QString batchXfr = value(v.batchXfrDir);
    if (!fromMainWindow && !transferFolder(cap(kCapBatchXfrDir), batchXfr, showWindow, "BatchXfrDir"))
        return false;
    if (!fromMainWindow && !transferFolder(cap(kCapPortableCopyXfrDir), portable, showWindow, "PortableCopyXfrDir"))
        return false;
    if (!fromMainWindow
        && !(publishFolder(cap(kCapWebTgtDir), web, showWindow) && publishFolder(cap(kCapCdTgtDir), cd, showWindow)))
        return false;

    if ((v.webAllowPriv || v.cdAllowPriv) && v.privacyText.isEmpty()) {
        showWindow();
        fail(QStringLiteral("If Web '") + cap(kCapAllowPrivacy) + QStringLiteral("' or CD '") + cap(kCapAllowPrivacy)
            + QStringLiteral("' is selected, then you must complete 'Privacy Text'"));
        return false;
    }
    if (!validTime(v.morningSessEnd)) {
        fail(cap(kCapMorningSessEnd) + QStringLiteral(" time is invalid"));
        return false;
    }
    if (!validTime(v.afternoonSessEnd)) {
        fail(cap(kCapAfternoonSessEnd) + QStringLiteral(" time is invalid"));
        return false;
    }

    if (starting) {
        const qint32 ms = lib_EventTimer(5);
        lib_DebugPrint(QStringLiteral("ValidateStngs: \t") + lib_FormatValue(9, Variant(0), Variant(int(ms))), true,
            GetDebugFilePath());
    }
    return true;
}

} // namespace qv
