/*
 * Reads a reply's HTTP status attribute, which toInt() turns to 0 when unset.
 */
#include "HttpStatus.h"

#include <QNetworkReply>
#include <QNetworkRequest>

int httpStatusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
