#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// One HTTP request, run to its end by the transport.
struct HttpRequest {
    QByteArray method = "GET"; // "GET" or "POST"
    QString url; // http or https only
    QByteArray body; // POST only
    QByteArray contentType; // POST only
    QString userName;
    QString password;
    QByteArray userAgent;
    qint64 maxReplyBytes = 16 * 1024 * 1024;
    int maxRedirects = 5;
    int connectTimeoutMs = 10000;
    int stallTimeoutMs = 30000; // once connected, this long without a byte ends the transfer
    int totalTimeoutMs = 60000; // the whole request, however steadily the bytes come
};

enum class HttpOutcome {
    Done, // a complete reply; see status
    NoConnection, // the server could not be reached
    Refused, // the URL or its protocol was not accepted
    BrokenOff, // the reply ended before it was complete
    TooLarge, // the reply is larger than maxReplyBytes
    Stalled, // the server stopped sending
    TooManyRedirects, // status holds the last redirect's code
    Failed, // see error: a reply that could not be read, a redirect elsewhere, the deadline
};

struct HttpReply {
    HttpOutcome outcome = HttpOutcome::Failed;
    int status = 0;
    QByteArray body;
    QString error; // what went wrong, in words a user can follow
};

// The HTTP transport seam. perform() keeps the user-interface event loop running while the
// transfer goes on, so it is called on the user-interface thread.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpReply perform(const HttpRequest& request) = 0;
    static HttpTransport& real();
};

} // namespace qv
