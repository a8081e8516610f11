#pragma once

#include <string>

namespace kelo::platform {

//! \return the file of certificate authorities that the system's TLS library trusts by
//! default: on POSIX OpenSSL's, that is $SSL_CERT_FILE when set, else its built-in bundle;
//! empty where programs use the system's store directly.
std::string defaultCertificateAuthorityFile();

} // namespace kelo::platform
