#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class QNetworkReply;

//! Ends \p reply as cancelled (it then finishes with an error) once its announced or received
//! body passes \p maxBytes, or once \p deadline has passed from now, and names the reason on
//! standard error.
void boundReply(QNetworkReply* reply, qint64 maxBytes, std::chrono::milliseconds deadline);

//! \return whether \p reply passed a bound of boundReply(): its answer must not be used, even
//! when the reply finished before the end it was given took effect.
bool passedItsBounds(const QNetworkReply* reply);

//! Writes one line naming why an update step was refused to standard error: the user sees the
//! fixed failure text, whoever looks into the problem sees the reason.
void reportUpdateRefusal(const QString& reason);
