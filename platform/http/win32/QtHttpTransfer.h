#pragma once

#include "TransferEvents.h"

#include "kelo/platform/HttpTransport.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace kelo::platform {

//! One GET on a QNetworkReply, whose read buffer of bufferBytes holds the body for the
//! consumer: a full buffer stops Qt reading from the connection. Events are delivered from a
//! zero timer, never from inside a call of the consumer.
class QtHttpTransfer final : public HttpTransfer {
public:
    QtHttpTransfer(QNetworkReply* reply, const HttpRequest& request, Events events);
    ~QtHttpTransfer() override;

    int status() const override { return statusCode; }
    std::optional<std::int64_t> contentLength() const override { return length; }
    std::string takeBytes() override;
    std::int64_t receivedBytes() const override { return received; }
    void setBufferBytes(std::int64_t bytes) override;
    bool isFinished() const override { return done; }
    HttpFailure failure() const override { return ending; }
    void abort() override;

private:
    void takeHeader();
    //! Ends the reply because it passed a bound, once its signal is over.
    void pass(HttpFailure bound);
    void finish();

    QPointer<QNetworkReply> reply;
    TransferEvents events;
    std::int64_t maxBytes;
    int statusCode = 0;
    std::optional<std::int64_t> length;
    std::int64_t received = 0;
    bool done = false;
    HttpFailure passed = HttpFailure::none;
    HttpFailure ending = HttpFailure::none;
    QTimer deadline;
};

} // namespace kelo::platform
