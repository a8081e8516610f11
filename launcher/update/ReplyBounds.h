#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>

class QNetworkReply;

//! Ends \p reply as cancelled (it then finishes with an error) as soon as its status is an error
//! (400 or above), once its announced or received body passes \p maxBytes, whatever its status,
//! or once \p deadline has passed from now, and names the reason on standard error.
void boundReply(QNetworkReply* reply, qint64 maxBytes, std::chrono::milliseconds deadline);

//! Takes every piece of \p reply's body into \p body as it arrives, up to \p maxBytes: the
//! network keeps flowing, so boundReply() sees an answer too long pass its bound (a body
//! nobody reads stalls in the reply's bounded buffer instead). \p body must outlive the reply.
void collectBoundedBody(QNetworkReply* reply, QByteArray* body, qint64 maxBytes);

//! \return whether \p reply passed a bound of boundReply(): its answer must not be used, even
//! when the reply finished before the end it was given took effect.
bool passedItsBounds(const QNetworkReply* reply);

//! Writes one line naming why an update step was refused to standard error: the user sees the
//! fixed failure text, whoever looks into the problem sees the reason.
void reportUpdateRefusal(const QString& reason);
