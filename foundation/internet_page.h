#pragma once

#include <QString>

namespace qv {

class lib_clsScanArray;

// Fetches a page by GET (post data empty) or form POST and returns its text with CR LF line ends;
// with cleanUp, HTML character codes decoded, comment marks turned into "|" and the line ends removed.
// A given, non-empty pageText is used instead of fetching and the result is "".
// A given list is replaced by the page's tags and text runs (the line text split at its line
// ends, each tag a part of its own, blanks dropped); with linksOnly, tags without "HREF=" are left out.
// Raises AppError with the source "Lib09.lib_GetInternetPage".
QString lib_GetInternetPage(QString site, const QString& pagePath, const QString& postData, bool cleanUp,
    bool linksOnly, bool acceptIncomplete, lib_clsScanArray* list = nullptr, QString* pageText = nullptr);

// Asks the update server for the published version of a product and tells the user whether
// runningVersion is the latest. Reports its own failures.
void lib_CheckOnlineForUpdates(
    const QString& productCode, const QString& runningVersion, bool noQuestion, bool askFirst);

// The update server's address (scheme optional); "" goes back to the one the program was built with.
void lib_SetUpdateServer(const QString& address);
QString lib_UpdateServer();

} // namespace qv
