#pragma once

#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <string>

namespace kelo::test {

//! A certificate authority made at test time with the openssl command (P-256 keys, valid
//! for two days) and a server certificate it signed for 127.0.0.1 and localhost. A client
//! trusts it through SSL_CERT_FILE=caCertificate(); a second authority stands for a wrong one.
class TestCertificates {
public:
    //! \throw std::runtime_error when openssl is missing or fails.
    explicit TestCertificates(const std::string& authorityName = "Kelo Test CA");

    //! \return the authority's certificate (PEM).
    std::filesystem::path caCertificate() const { return folder_.path() / "ca.pem"; }
    //! \return the server's certificate (PEM), signed by the authority.
    std::filesystem::path serverCertificate() const { return folder_.path() / "server.pem"; }
    //! \return the server's private key (PEM).
    std::filesystem::path serverKey() const { return folder_.path() / "server.key"; }

private:
    TempFolder folder_;
};

} // namespace kelo::test
