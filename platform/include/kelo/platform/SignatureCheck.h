#pragma once

#include <string_view>

namespace kelo::platform {

//! \return true when \p signatureBase64 (the raw r||s form, 2 x 32 big-endian bytes, in
//! base64) is a valid ECDSA P-256 signature over the SHA-256 of \p message under the PEM
//! public key \p publicKeyPem; false for anything else, an unreadable key included.
bool verifySignature(std::string_view publicKeyPem, std::string_view message,
                     std::string_view signatureBase64);

} // namespace kelo::platform
