#pragma once

#include <QString>

namespace qv {

// Fetches a page by GET (post data empty) or form POST and returns its text with CR LF line ends;
// with cleanUp, HTML character codes decoded, comment marks turned into "|" and the line ends removed.
// A given, non-empty pageText is used instead of fetching and the result is "".
// Raises AppError with the source "Lib09.lib_GetInternetPage".
QString lib_GetInternetPage(QString site, const QString& pagePath, const QString& postData, bool cleanUp,
    bool linksOnly, bool acceptIncomplete, QString* pageText = nullptr);

// Asks the update server for the published version of a product and tells the user whether
// runningVersion is the latest. Reports its own failures.
void lib_CheckOnlineForUpdates(
    const QString& productCode, const QString& runningVersion, bool noQuestion, bool askFirst);

// The update server's address (scheme optional); "" goes back to the one the program was built with.
void lib_SetUpdateServer(const QString& address);
QString lib_UpdateServer();

} // namespace qv
