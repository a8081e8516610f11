#include "ReplyBounds.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>

namespace {

// An error page is never kept, and its length is no reason of its own.
bool isErrorPage(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

// Aborting from inside one of the reply's own signals is left to the event loop.
void endReply(QNetworkReply* reply, const QString& reason) {
    if (reply->property("keloEnded").toBool())
        return;
    reply->setProperty("keloEnded", true);
    reportUpdateRefusal(reply->url().toString() + QStringLiteral(": ") + reason);
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

void boundReply(QNetworkReply* reply, qint64 maxBytes, std::chrono::milliseconds deadline) {
    const QString tooLong = QStringLiteral("the answer is longer than %1 bytes").arg(maxBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, tooLong] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes && !isErrorPage(reply))
            endReply(reply, tooLong);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, tooLong](qint64 received, qint64) {
                         if (received > maxBytes && !isErrorPage(reply))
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

bool passedItsBounds(const QNetworkReply* reply) {
    return reply->property("keloEnded").toBool();
}

void reportUpdateRefusal(const QString& reason) {
    std::fprintf(stderr, "Kelo update refused: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}
