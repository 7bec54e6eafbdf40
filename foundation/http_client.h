#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// The library's HTTP client. ConnectToHTTPHost fetches the URL (retrying the connection about
// once a second, all within the retry time) and checks the status; the Write routines hand out what it fetched.
// HTTP_GET and HTTP_POST send one request to the URL's server and return the body.
// Failures are raised as AppError; only a complete 2xx reply counts as content.
class lib_clsHTTP {
public:
    void setDestinationFile(const QString& strFilePath) { m_DestinationFile = strFilePath; }
    bool FileExists() const;
    void setHttpURL(const QString& strURL);
    // There is no dial-up on this system: the machine is taken as connected.
    bool IsConnected() const { return true; }
    void setOverwriteTarget(bool blnOverWrite) { m_OverwriteTarget = blnOverWrite; }
    void setPromptWithCommonDialog(bool blnYesNo) { m_PromptWithCommonDialog = blnYesNo; }
    qint32 SizeOfFile() const { return m_SizeOfFile; }
    QString SpecifiedURL() const { return m_URL; }
    bool isHttps() const { return m_IsHttps; }

    void ConnectToHTTPHost(int pintRetrySecs = 90);
    void DialDefaultNumber() { }
    // lBufferSize, when given, receives the block size used (4096, or the announced length).
    QString HTTP_GET(const QString& sFileName, const QString& sUsername = {}, const QString& sPassword = {},
        long* lBufferSize = nullptr);
    QString HTTP_POST(const QString& sFileName, const QString& strPostData = {}, const QString& sUsername = {},
        const QString& sPassword = {}, long* lBufferSize = nullptr);
    void HangUp() { }
    QString WriteHTTPDataToString();
    void WriteHTTPDataToFile();

    // Limits of one transfer; tests shorten them.
    void setMaxReplyBytes(qint64 bytes) { m_MaxReplyBytes = bytes; }
    void setStallTimeoutMs(int ms) { m_StallTimeoutMs = ms; }

    static const QByteArray& userAgent();

private:
    QString single(const QByteArray& verb, const QString& sFileName, const QByteArray& body, const QString& sUsername,
        const QString& sPassword, long* lBufferSize, const char* routine);

    QString m_URL;
    bool m_IsHttps = false;
    QString m_DestinationFile;
    bool m_OverwriteTarget = false;
    bool m_PromptWithCommonDialog = false;
    qint32 m_SizeOfFile = 0;
    bool m_Open = false;
    QByteArray m_Data;
    qint64 m_MaxReplyBytes = 16 * 1024 * 1024;
    int m_StallTimeoutMs = 30000;
};

} // namespace qv
