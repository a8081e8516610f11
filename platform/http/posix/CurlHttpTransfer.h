#pragma once

#include "TransferEvents.h"

#include "kelo/platform/HttpTransport.h"

#include <QTimer>

#include <curl/curl.h>

namespace kelo::platform {

class CurlHttpTransport;

//! One GET on a libcurl easy handle. Its body is held for the consumer up to bufferBytes; past
//! that libcurl pauses the transfer (CURL_WRITEFUNC_PAUSE) until the consumer takes them, so
//! no more than bufferBytes and one network read are ever held. Events are delivered from a
//! zero timer, never from inside libcurl or a call of the consumer.
class CurlHttpTransfer final : public HttpTransfer {
public:
    CurlHttpTransfer(CurlHttpTransport& transport, const HttpRequest& request, Events events);
    ~CurlHttpTransfer() override;

    int status() const override { return statusCode; }
    std::optional<std::int64_t> contentLength() const override { return length; }
    std::string takeBytes() override;
    std::int64_t receivedBytes() const override { return received; }
    void setBufferBytes(std::int64_t bytes) override;
    bool isFinished() const override { return done; }
    HttpFailure failure() const override { return ending; }
    void abort() override;

    CURL* handle() const { return easy; }
    //! libcurl finished the request with \p result.
    void finish(CURLcode result);

private:
    static size_t takeHeader(char* data, size_t size, size_t count, void* self);
    static size_t takeBody(char* data, size_t size, size_t count, void* self);
    //! Ends the transfer with \p why, outside libcurl's callbacks.
    void end(HttpFailure why);
    void resumeWhenDrained();

    CurlHttpTransport& transport;
    TransferEvents events;
    CURL* easy;
    std::int64_t maxBytes;
    std::int64_t bufferBytes;
    std::chrono::milliseconds stallTimeout;
    int statusCode = 0;
    std::optional<std::int64_t> length;
    std::string held;
    std::int64_t received = 0;
    bool paused = false;
    bool done = false;
    //! A bound passed inside a callback of libcurl, which then ends the request.
    HttpFailure passed = HttpFailure::none;
    HttpFailure ending = HttpFailure::none;
    QTimer deadline;
    QTimer stall;
};

} // namespace kelo::platform
