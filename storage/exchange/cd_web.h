#pragma once

#include "storage/exchange/batchfiles.h"
#include "storage/exchange_host.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// The settings, parameters and texts that make one of the two publishing commands.
struct PublishProfile {
    const char* medium; // "Cd", "Web": the prefix of the settings and parameters
    const char* firstQuestionEnd;
    const char* statusText;
    const char* exclusionColumn; // of tblFamilies
};
const PublishProfile& cdProfile();
const PublishProfile& webProfile();

// SettingDateText ("yyyymmdd hhnnss") as a local date and time; nothing unless the text has
// that form and names a real date and time.
std::optional<QDateTime> parseSettingDate(const QString& text);
QString formatSettingDate(const QDateTime& when);

// The allocation tag's tokens ("12", "P"): nothing for a name without "(#"; an empty list for
// one with "(#" that does not hold a whole tag of whole numbers and "P".
std::optional<QStringList> allocationTokens(const QString& fileName);

// "Prep files for copy to CD" and "Prep files for web upload": every tagged photo of the source
// folder whose last-write time lies in the date window (both ends included) copied without its
// tag into the target folder, or one folder per family, leaving out photos of excluded
// families and private ones as the privacy parameters say; then the question that moves the
// window on. Raises AppError when the parameter row cannot be read. A second photo of the same untagged name gets a free name; count: real copies.
ExchangeOutcome PrepPublishCopies(ExchangeHost& host, const PublishProfile& profile);
inline ExchangeOutcome PrepCopyToCD(ExchangeHost& host) { return PrepPublishCopies(host, cdProfile()); }
inline ExchangeOutcome PrepWebUpload(ExchangeHost& host) { return PrepPublishCopies(host, webProfile()); }

} // namespace qv
