/*
 * Runs one GET on a libcurl easy handle owned by this object and scheduled by CurlHttpTransport,
 * holding the body until the consumer takes it. takeHeader and takeBody run inside libcurl. They
 * record a passed bound and return 0 to stop the request, or pause it when held is full; takeBytes
 * or setBufferBytes later resume it. The end arrives once, through finish() from the transport or
 * end() from the timers and abort().
 */
#include "CurlHttpTransfer.h"

#include "CurlHttpTransport.h"

#include <string_view>

namespace kelo::platform {

namespace {

// Network breaks map to connection, certificate and handshake faults to tls, and libcurl's own
// timeout to deadline; any other code maps to other.
HttpFailure failureOf(CURLcode result) {
    switch (result) {
    case CURLE_OK:
        return HttpFailure::none;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        return HttpFailure::connection;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpFailure::tls;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::deadline;
    default:
        return HttpFailure::other;
    }
}

} // namespace

CurlHttpTransfer::CurlHttpTransfer(CurlHttpTransport& transport, const HttpRequest& request,
                                   Events transferEvents)
    : transport(transport), events(std::move(transferEvents)), easy(curl_easy_init()),
      maxBytes(request.maxBytes), bufferBytes(request.bufferBytes),
      stallTimeout(request.stallTimeout) {
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] { end(HttpFailure::deadline); });
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, [this] { end(HttpFailure::stalled); });
    // With no handle the transfer ends at once, and end() and the destructor then leave the
    // transport alone.
    if (!easy) {
        end(HttpFailure::other);
        return;
    }
    transport.prepare(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // CURLOPT_PRIVATE lets collectFinished find this transfer from the easy handle.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHttpTransfer::takeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttpTransfer::takeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // The stall timer restarts on each body piece and stops while paused, so a slow consumer is
    // not taken for a stall.
    deadline.start(request.deadline);
    if (stallTimeout.count() > 0)
        stall.start(stallTimeout);
    transport.start(this, request.urgent);
}

CurlHttpTransfer::~CurlHttpTransfer() {
    if (easy) {
        // A done transfer has already left the transport, through end() or collectFinished's
        // stop().
        if (!done)
            transport.stop(this);
        curl_easy_cleanup(easy);
    }
}

std::string CurlHttpTransfer::takeBytes() {
    std::string taken;
    taken.swap(held);
    resumeWhenDrained();
    return taken;
}

void CurlHttpTransfer::setBufferBytes(std::int64_t bytes) {
    bufferBytes = bytes;
    resumeWhenDrained();
}

void CurlHttpTransfer::resumeWhenDrained() {
    // For example, with bufferBytes 1000 and 1200 held, emptying held resumes the transfer, but
    // raising bufferBytes to 1100 does not.
    if (!paused || done || std::ssize(held) >= bufferBytes)
        return;
    paused = false;
    if (stallTimeout.count() > 0)
        stall.start(stallTimeout);
    // libcurl hands over the piece it kept from inside this call; it only lands in held.
    if (curl_easy_pause(easy, CURLPAUSE_CONT) != CURLE_OK) {
        // A piece delivered during the resume may have broken a bound, and that bound is then the
        // reason.
        end(passed != HttpFailure::none ? passed : HttpFailure::other);
        return;
    }
    // Paused data may wait on no socket event, so libcurl is made to act on the next loop pass.
    transport.actSoon();
}

void CurlHttpTransfer::abort() {
    end(HttpFailure::aborted);
}

void CurlHttpTransfer::end(HttpFailure why) {
    if (done)
        return;
    if (easy)
        transport.stop(this);
    done = true;
    ending = why;
    deadline.stop();
    stall.stop();
    events.tellFinished();
}

void CurlHttpTransfer::finish(CURLcode result) {
    if (done)
        return;
    done = true;
    // A bound passed in a callback caused the error libcurl reports, so it is the reason given.
    ending = passed != HttpFailure::none ? passed : failureOf(result);
    deadline.stop();
    stall.stop();
    events.tellFinished();
}

// At the header's end (the empty line) the status and length are known. An interim answer
// (1xx) is followed by the real one.
size_t CurlHttpTransfer::takeHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlHttpTransfer*>(self);
    const std::string_view line(data, size * count);
    if (line != "\r\n" && line != "\n")
        return size * count;
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200)
        return size * count;
    transfer->statusCode = static_cast<int>(code);
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0)
        transfer->length = announced;
    // An error page is never used, so none of it is read: its body may never end.
    if (code >= 400) {
        transfer->passed = HttpFailure::errorStatus;
        return 0;
    }
    // Without an announced length, takeBody enforces maxBytes as the bytes come.
    if (transfer->length && *transfer->length > transfer->maxBytes) {
        transfer->passed = HttpFailure::tooLong;
        return 0;
    }
    transfer->events.tellHeader();
    return size * count;
}

size_t CurlHttpTransfer::takeBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlHttpTransfer*>(self);
    const std::size_t bytes = size * count;
    if (transfer->done)
        return 0;
    // For example, with maxBytes 1000, 900 received and a 200-byte piece, the request stops as
    // tooLong and the piece is not kept.
    if (transfer->received + static_cast<std::int64_t>(bytes) > transfer->maxBytes) {
        transfer->passed = HttpFailure::tooLong;
        return 0;
    }
    if (std::ssize(transfer->held) >= transfer->bufferBytes) {
        // libcurl keeps this piece and reads nothing more until the consumer takes bytes.
        transfer->paused = true;
        transfer->stall.stop();
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer->held.append(data, bytes);
    transfer->received += static_cast<std::int64_t>(bytes);
    if (transfer->stallTimeout.count() > 0)
        transfer->stall.start(transfer->stallTimeout);
    transfer->events.tellBytes();
    return bytes;
}

} // namespace kelo::platform
