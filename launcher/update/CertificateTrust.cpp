#include "CertificateTrust.h"

#include <kelo/platform/TrustStore.h>

#include <QFile>
#include <QSslConfiguration>

// Qt looks only into the certificate folders it knows, so an authority that OpenSSL is told
// to trust would be refused.
void trustDefaultCertificateAuthorities() {
    const std::string file = kelo::platform::defaultCertificateAuthorityFile();
    if (file.empty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (configuration.addCaCertificates(QString::fromStdString(file)))
        QSslConfiguration::setDefaultConfiguration(configuration);
}
