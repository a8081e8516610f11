#pragma once

class QNetworkReply;

//! \return the HTTP status of \p reply, or 0 before its header has arrived.
int httpStatusOf(const QNetworkReply* reply);
