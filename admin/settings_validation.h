#pragma once

#include "admin/options_values.h"
#include "storage/batch/file.h"

#include <QString>
#include <functional>
#include <optional>

namespace qv {

// The captions the validation messages are built from.
inline constexpr char kCapSrcDir[] = "Source Dir";
inline constexpr char kCapTgtDir[] = "Target Dir";
inline constexpr char kCapBatchXfrDir[] = "Batch Xfr Dir";
inline constexpr char kCapPortableCopyXfrDir[] = "PCopy Xfr Dir";
inline constexpr char kCapWebTgtDir[] = "Web Tgt Dir";
inline constexpr char kCapCdTgtDir[] = "CD Tgt Dir";
inline constexpr char kCapMorningSessEnd[] = "AM End";
inline constexpr char kCapAfternoonSessEnd[] = "PM End";
inline constexpr char kCapPcName[] = "PC Name";
inline constexpr char kCapSrcDirInclSubs[] = "Incl Source subdirs";
inline constexpr char kCapCreateBatchfiles[] = "Create batchfiles";
inline constexpr char kCapAllowPrivacy[] = "Allow privacy option";

// A folder box's text tidied: blanks at both ends and then one trailing "/" dropped.
QString tidyFolderText(const QString& text);

// A time of day as a fraction of a day: "H:mm", "H:mm:ss", optionally followed by AM or PM, or
// "H AM"/"H PM"; nothing for any other text.
std::optional<double> parseTimeOfDay(const QString& text);

// Whether the PC name can stand in a file name of the batch and undo files: no "/", "\", ":",
// "*", "?", '"', "<", ">", "|" and no control character.
bool pcNameFitsFileName(const QString& name);
// Whether the name is within kPcNameMaxBytes.
bool pcNameFitsLength(const QString& name);

// Checks the values in a fixed order and stops at the first failing check, which has shown its
// message (system boxes through the message-box seam). Folder fields of values are tidied in
// place as the checks reach them; missing folders may be created after asking. showWindow is
// called before every message that concerns a folder or a setting of the window. fromMainWindow
// skips the transfer, portable-copy, web and CD folder checks (their texts are still tidied).
// Before the program has finished starting, a passing validation writes its timing line.
bool validateOptions(OptionsValues& values, bool fromMainWindow, const std::function<void()>& showWindow);

} // namespace qv
