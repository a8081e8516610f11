#include "QtHttpTransfer.h"

#include <QNetworkRequest>

#include <algorithm>

namespace kelo::platform {

namespace {

// Qt's read buffer takes this much past the bound, so that an answer too long is seen
// passing it rather than stalling in a full buffer.
constexpr std::int64_t kReadPastTheBound = 64 * 1024;

HttpFailure failureOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
        return HttpFailure::none;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return HttpFailure::connection;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::tls;
    case QNetworkReply::OperationCanceledError:
        // Only the transfer timeout cancels a reply that nobody aborted.
        return HttpFailure::stalled;
    default:
        return HttpFailure::other;
    }
}

} // namespace

QtHttpTransfer::QtHttpTransfer(QNetworkReply* networkReply, const HttpRequest& request,
                               Events transferEvents)
    : reply(networkReply), events(std::move(transferEvents)), maxBytes(request.maxBytes) {
    // Bounded, so that the network thread never reads an endless answer into memory.
    reply->setReadBufferSize(
        std::min(request.bufferBytes, std::max<std::int64_t>(maxBytes, 0) + kReadPastTheBound));
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] { pass(HttpFailure::deadline); });
    deadline.start(request.deadline);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { takeHeader(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, [this](qint64 bytes, qint64) {
        received = bytes;
        if (received > maxBytes)
            pass(HttpFailure::tooLong);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [this] { events.tellBytes(); });
    QObject::connect(reply, &QNetworkReply::finished, [this] { finish(); });
}

QtHttpTransfer::~QtHttpTransfer() {
    if (reply) {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

void QtHttpTransfer::takeHeader() {
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code < 200 || statusCode != 0)
        return;
    statusCode = code;
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid())
        length = announced.toLongLong();
    // An error page is never used, so none of it is read: its body may never end.
    if (code >= 400) {
        pass(HttpFailure::errorStatus);
        return;
    }
    if (length && *length > maxBytes) {
        pass(HttpFailure::tooLong);
        return;
    }
    events.tellHeader();
}

void QtHttpTransfer::pass(HttpFailure bound) {
    if (done || passed != HttpFailure::none)
        return;
    passed = bound;
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

std::string QtHttpTransfer::takeBytes() {
    if (!reply)
        return {};
    return reply->readAll().toStdString();
}

void QtHttpTransfer::setBufferBytes(std::int64_t bytes) {
    if (reply && !done)
        reply->setReadBufferSize(
            std::min(bytes, std::max<std::int64_t>(maxBytes, 0) + kReadPastTheBound));
}

void QtHttpTransfer::abort() {
    if (done)
        return;
    passed = HttpFailure::aborted;
    reply->abort();
}

void QtHttpTransfer::finish() {
    if (done)
        return;
    done = true;
    deadline.stop();
    ending = passed != HttpFailure::none ? passed : failureOf(reply->error());
    events.tellFinished();
}

} // namespace kelo::platform
