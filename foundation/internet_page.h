#pragma once

#include <QString>

namespace qv {

class lib_clsScanArray;

// Fetches a page by GET (post data empty) or form POST and returns its text with CR LF line ends;
// with cleanUp, HTML character codes decoded, comment marks turned into "|" and the line ends removed.
// A given, non-empty pageText is used instead of fetching and the result is "".
// A given list is replaced by the page's tags and text runs (the line text split at its line
// ends, each tag a part of its own, blanks dropped); with linksOnly, tags without "HREF=" are left out.
// A GET gives up once retrySecs have passed, connection retries included.
// Raises AppError with the source "Lib09.lib_GetInternetPage".
QString lib_GetInternetPage(QString site, const QString& pagePath, const QString& postData, bool cleanUp,
    bool linksOnly, bool acceptIncomplete, lib_clsScanArray* list = nullptr, QString* pageText = nullptr,
    int retrySecs = 90);

// Asks the update server for the published version of a product and tells the user whether
// runningVersion is the latest, with the hourglass on while it asks and about 20 seconds at most.
// A check that fails, however, shows "Sorry, there was an error checking version from the internet";
// what failed goes to the trace log at traceLogPath (and the debug output).
void lib_CheckOnlineForUpdates(const QString& productCode, const QString& runningVersion, bool noQuestion,
    bool askFirst, const QString& traceLogPath = {});

// The update server's address (scheme optional); "" goes back to the one the program was built with.
void lib_SetUpdateServer(const QString& address);
QString lib_UpdateServer();

} // namespace qv
