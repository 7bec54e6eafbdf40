/*
 * Runs one HTTP request through libcurl on the calling thread while Qt's events go on being
 * handled. perform() sets up an easy handle, drives it through a multi handle in short steps, and
 * checks its own deadlines between them. The curl callbacks share a Transfer with that loop: they
 * collect the body and note when data last came. Once the loop ends, classify() and failureText()
 * turn curl's result code into an outcome and a message.
 */
#include "platform/http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <curl/curl.h>
#include <memory>

namespace qv {

namespace {

// State of one transfer. curl calls the callbacks from inside curl_multi_perform, on the thread
// that runs the loop, so no lock is needed.
struct Transfer {
    QByteArray body;
    qint64 cap = 0;
    bool tooLarge = false;
    QElapsedTimer timer;
    qint64 lastActivityMs = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->lastActivityMs = t->timer.elapsed();
    // Tested before appending, so body never grows past cap: with a cap of 10 and 8 bytes held, 2
    // more fit and 3 end the transfer. This catches replies that do not announce their size.
    if (t->body.size() + qint64(length) > t->cap) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t->body.append(data, qsizetype(length));
    return length;
}

// Headers are not kept, but they count as activity, so a server that is still sending them is not
// taken for stalled. The full length must be returned, or curl ends the transfer.
size_t onHeader(char*, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->lastActivityMs = t->timer.elapsed();
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Tells a refused request URL from a refused redirect or reply. A redirect or a status shows that
// the request went out. Failing both, an http or https URL with an unsupported protocol error
// still counts as accepted, while an ftp URL does not.
bool requestUrlAccepted(CURLcode code, CURL* easy)
{
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const QByteArray url = QByteArray(effective ? effective : "").toLower();
    return redirects > 0 || status != 0
        || (code == CURLE_UNSUPPORTED_PROTOCOL && (url.startsWith("http://") || url.startsWith("https://")));
}

QString failureText(CURLcode code, CURL* easy, const char* curlText)
{
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        // A 3xx status here means that curl had a reply and refused the address it pointed to.
        if (status >= 300 && status < 400)
            return QStringLiteral("the server redirected to an address that is not http or https");
        return QStringLiteral("the server's reply could not be read");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP3:
    case CURLE_OUT_OF_MEMORY: // what curl reports for a header line beyond its limit
        return QStringLiteral("the server's reply could not be read");
    default:
        // The text in the error buffer is more specific than the general one for the code, but
        // curl may leave it empty.
        return QString::fromUtf8(curlText && *curlText ? curlText : curl_easy_strerror(code));
    }
}

HttpOutcome classify(CURLcode code, CURL* easy, const Transfer& t)
{
    switch (code) {
    case CURLE_OK:
        return HttpOutcome::Done;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpOutcome::NoConnection;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
        // The connect time stays 0 until a connection is made, which separates a server never
        // reached from one that went silent.
        return connected == 0 ? HttpOutcome::NoConnection : HttpOutcome::Stalled;
    }
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        // Our own URL was checked before; the server's redirect or reply was what curl refused.
        return requestUrlAccepted(code, easy) ? HttpOutcome::Failed : HttpOutcome::Refused;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpOutcome::TooLarge;
    case CURLE_WRITE_ERROR:
        // curl gives this code whenever onBody takes less than it was handed; tooLarge shows that
        // the cap was the reason.
        return t.tooLarge ? HttpOutcome::TooLarge : HttpOutcome::Failed;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpOutcome::TooManyRedirects;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
        return HttpOutcome::BrokenOff;
    default:
        return HttpOutcome::Failed;
    }
}

class CurlTransport final : public HttpTransport {
public:
    // Must run before a handle is made; real() sees to that by building its one transport before
    // handing it out.
    CurlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    // Blocks until the transfer ends, but event handlers run meanwhile. They may call perform()
    // again, since handles and state are local to each call; request must stay alive and unchanged
    // throughout.
    HttpReply perform(const HttpRequest& request) override
    {
        HttpReply reply;
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!easy || !multi) {
            reply.error = QStringLiteral("The HTTP library could not be started.");
            return reply;
        }
        Transfer t;
        t.cap = request.maxReplyBytes;
        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray url = request.url.toUtf8();
        const QByteArray user = request.userName.toUtf8();
        const QByteArray password = request.password.toUtf8();
        const bool credentials = !user.isEmpty() || !password.isEmpty();
        // curl keeps a pointer to this list instead of copying it, so it has to outlive the
        // transfer.
        std::unique_ptr<curl_slist, SlistDeleter> headers;

        CURL* h = easy.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Credentials never follow a redirect onto plain http.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, credentials ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(request.maxRedirects));
        // Keeps curl from using signals for timeouts, which would be unsafe in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
        // Lets curl give up early when the server announces a larger size; onBody covers the other
        // replies.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxReplyBytes));
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        if (credentials) {
            curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        }
        if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // Set before the body: COPYPOSTFIELDS copies as many bytes as this says, and without
            // it would stop at the first zero byte.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.constData());
            if (!request.contentType.isEmpty()) {
                const QByteArray line = "Content-Type: " + request.contentType;
                headers.reset(curl_slist_append(nullptr, line.constData()));
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
            }
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        curl_multi_add_handle(multi.get(), h);
        t.timer.start();
        bool stalled = false;
        bool late = false;
        int running = 1;
        while (curl_multi_perform(multi.get(), &running) == CURLM_OK && running) {
            if (t.timer.elapsed() > request.totalTimeoutMs) {
                late = true;
                break;
            }
            curl_off_t connected = 0;
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
            if (connected == 0)
                t.lastActivityMs = t.timer.elapsed(); // the connect timeout governs until then
            else if (t.timer.elapsed() - t.lastActivityMs > request.stallTimeoutMs) {
                stalled = true;
                break;
            }
            // Waits at most 10 ms for the sockets before events get their turn, so the window
            // stays responsive and both deadlines are checked often.
            curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr);
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }

        CURLcode code = CURLE_OK;
        // Stays false when the loop was left early, because curl then has no result to hand over.
        bool finished = false;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                code = msg->data.result;
                finished = true;
            }
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        reply.status = int(status);
        // The loop's own reasons come first: after an early exit code is still CURLE_OK and would
        // pass for success.
        if (late) {
            reply.outcome = HttpOutcome::Failed;
            // Dividing by 1000.0 keeps fractions: 60000 gives 60 and 1500 gives 1.5.
            reply.error = QStringLiteral("the server did not send its whole reply within %1 seconds")
                              .arg(QString::number(request.totalTimeoutMs / 1000.0));
        } else if (stalled) {
            reply.outcome = HttpOutcome::Stalled;
            reply.error = QStringLiteral("The server stopped sending.");
        } else if (!finished) {
            reply.outcome = HttpOutcome::Failed;
            reply.error = QStringLiteral("The transfer did not finish.");
        } else {
            reply.outcome = classify(code, h, t);
            if (code != CURLE_OK)
                reply.error = failureText(code, h, errorText);
        }
        // multi is declared after easy and so destroyed before it; curl wants the handle taken out
        // by then. The queries on h above are done at this point.
        curl_multi_remove_handle(multi.get(), h);
        // A partial body is dropped, though status may still be set.
        if (reply.outcome == HttpOutcome::Done)
            reply.body = std::move(t.body);
        return reply;
    }
};

} // namespace

HttpTransport& HttpTransport::real()
{
    static CurlTransport transport;
    return transport;
}

} // namespace qv
