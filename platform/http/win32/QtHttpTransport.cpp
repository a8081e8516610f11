/*
 * Sends GET requests through one QNetworkAccessManager, so every request and pre-opened connection
 * shares its pool. The constructor may widen Qt's process-wide default TLS configuration; get()
 * maps an HttpRequest's bounds onto a QNetworkRequest and hands the started reply to a
 * QtHttpTransfer.
 */
#include "QtHttpTransport.h"

#include "QtHttpTransfer.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace kelo::platform {

std::unique_ptr<HttpTransport> HttpTransport::create(const HttpTransportSettings& settings) {
    return std::make_unique<QtHttpTransport>(settings);
}

// Qt keeps its own number of connections to a server; the setting is that number.
QtHttpTransport::QtHttpTransport(const HttpTransportSettings& settings) {
    if (!settings.certificateAuthorityFile.empty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // addCaCertificates returns false when the file yields no certificate, and the default
        // configuration then stays unchanged; on success it applies to every later request.
        if (configuration.addCaCertificates(
                QString::fromStdString(settings.certificateAuthorityFile)))
            QSslConfiguration::setDefaultConfiguration(configuration);
    }
}

std::unique_ptr<HttpTransfer> QtHttpTransport::get(const HttpRequest& request,
                                                   HttpTransfer::Events events) {
    QNetworkRequest networkRequest(QUrl::fromEncoded(QByteArray::fromStdString(request.url)));
    // A redirect's body is never taken for the answer.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    if (request.urgent)
        networkRequest.setPriority(QNetworkRequest::HighPriority);
    // A zero or negative stall timeout leaves Qt's transfer timeout unset.
    if (request.stallTimeout.count() > 0)
        networkRequest.setTransferTimeout(static_cast<int>(request.stallTimeout.count()));
    // manager.get() starts the request at once; the transfer takes the reply and the request's
    // other bounds.
    return std::make_unique<QtHttpTransfer>(manager.get(networkRequest), request,
                                            std::move(events));
}

void QtHttpTransport::openConnections(const std::string& url, int count) {
    const QUrl parsed(QString::fromStdString(url));
    // Each pass asks for one connection, so a count of zero or less opens none.
    for (int i = 0; i < count; ++i) {
        if (parsed.scheme() == QLatin1String("https")) {
            // With HTTP/2 allowed, as for the requests, so that they find these connections.
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setAllowedNextProtocols(
                {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
            // port(443) gives 443 when the URL names no port, and port(80) gives 80 below.
            manager.connectToHostEncrypted(parsed.host(), static_cast<quint16>(parsed.port(443)),
                                           configuration);
        } else {
            manager.connectToHost(parsed.host(), static_cast<quint16>(parsed.port(80)));
        }
    }
}

} // namespace kelo::platform
