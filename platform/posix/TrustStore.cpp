#include "kelo/platform/TrustStore.h"

#include <openssl/x509.h>

#include <cstdlib>

namespace kelo::platform {

// The library names its own variable and default, so this follows whatever OpenSSL does.
std::string defaultCertificateAuthorityFile() {
    if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file)
        return file;
    return X509_get_default_cert_file();
}

} // namespace kelo::platform
