#include "ReplyBounds.h"

#include "HttpStatus.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kReadPastTheBound = 64 * 1024;

// Aborting from inside one of the reply's own signals is left to the event loop.
// An empty reason names nothing: a failed request is no refusal of its own.
void endReply(QNetworkReply* reply, const QString& reason) {
    if (reply->property("keloEnded").toBool())
        return;
    reply->setProperty("keloEnded", true);
    if (!reason.isEmpty())
        reportUpdateRefusal(reply->url().toString() + QStringLiteral(": ") + reason);
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

void boundReply(QNetworkReply* reply, qint64 maxBytes, std::chrono::milliseconds deadline) {
    // Without a bounded buffer the network thread reads a fast endless answer (chunked, or
    // ending with the connection) as fast as it comes and never gets to the abort. The buffer
    // takes more than the bound, so an answer too long is seen passing it.
    const qint64 buffer = std::max<qint64>(maxBytes, 0) + kReadPastTheBound;
    if (reply->readBufferSize() == 0 || reply->readBufferSize() > buffer)
        reply->setReadBufferSize(buffer);
    const QString tooLong = QStringLiteral("the answer is longer than %1 bytes").arg(maxBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, tooLong] {
        // An error page is never used, so none of it is read: its body may never end.
        if (httpStatusOf(reply) >= 400) {
            endReply(reply, QString());
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            endReply(reply, tooLong);
    });
    // Whatever the status, and with or without a Content-Length.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, tooLong](qint64 received, qint64) {
                         if (received > maxBytes)
                             endReply(reply, tooLong);
                     });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, deadline] {
        if (reply->isRunning())
            endReply(reply, QStringLiteral("no complete answer within %1 s")
                                .arg(std::chrono::duration<double>(deadline).count()));
    });
    timer->start(deadline);
}

void collectBoundedBody(QNetworkReply* reply, QByteArray* body, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, maxBytes] {
        const QByteArray piece = reply->readAll();
        if (body->size() + piece.size() <= maxBytes)
            body->append(piece);
    });
}

bool passedItsBounds(const QNetworkReply* reply) {
    return reply->property("keloEnded").toBool();
}

void reportUpdateRefusal(const QString& reason) {
    std::fprintf(stderr, "Kelo update refused: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}
