#include "HttpStatus.h"

#include <QNetworkReply>
#include <QNetworkRequest>

int httpStatusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool hasSuccessStatus(const QNetworkReply* reply) {
    const int status = httpStatusOf(reply);
    return status >= 200 && status < 300;
}
