#pragma once

class QNetworkReply;

//! \return the HTTP status of \p reply, or 0 before its header has arrived.
int httpStatusOf(const QNetworkReply* reply);

//! \return whether \p reply carries a 2xx status: a body worth keeping.
bool hasSuccessStatus(const QNetworkReply* reply);
