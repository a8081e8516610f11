#pragma once

#include "SignedList.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kelo::test {

//! A file list and the signed manifest that goes beside it.
struct SignedUpdate {
    std::string list;
    std::string manifest;
};

//! An update signing key pair for tests, made with the publisher's own key code.
class SigningKeys {
public:
    //! Makes a fresh pair in \p folder: private.pem (mode 0600) and public.pem.
    //! \throw std::runtime_error when it cannot.
    explicit SigningKeys(const std::filesystem::path& folder);

    //! \return the build tree's test pair, whose public half the programs in
    //! $KELO_SIGNED_BIN_DIR embed. \throw std::runtime_error when it is not configured.
    static SigningKeys buildTreeKeys();

    //! \return the private key file.
    const std::filesystem::path& privateKeyFile() const { return private_; }
    //! \return the public key file.
    const std::filesystem::path& publicKeyFile() const { return public_; }
    //! \return the public key's PEM text.
    std::string publicKeyPem() const;

    //! \return \p list (entry lines and the version line, each ending in LF) and its manifest:
    //! \p info, with the list's digest unless \p info names one, signed as the publisher signs.
    SignedUpdate sign(std::string_view list, update_format::SignedListInfo info) const;
    //! \return \p manifestText signed as it stands, a bad manifest signed by the right key.
    std::string signRaw(std::string_view manifestText) const;

private:
    SigningKeys(std::filesystem::path privateFile, std::filesystem::path publicFile);
    std::filesystem::path private_;
    std::filesystem::path public_;
};

//! \return the SHA-256 of \p content as 64 lowercase hex digits.
std::string sha256Hex(std::string_view content);

//! \return the signed record of a file at \p path holding \p content.
update_format::SignedFile signedFile(std::string path, std::string_view content);

} // namespace kelo::test
