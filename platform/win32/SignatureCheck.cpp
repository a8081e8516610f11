#include "kelo/platform/SignatureCheck.h"

#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

namespace kelo::platform {

namespace {

// \return the bytes of base64 \p text (with PEM armour when \p pem), or nothing.
std::vector<BYTE> decodeBase64(std::string_view text, bool pem) {
    const DWORD flags = pem ? CRYPT_STRING_BASE64HEADER : CRYPT_STRING_BASE64;
    DWORD size = 0;
    if (text.empty() || !::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), flags,
                                                nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> bytes(size);
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), flags, bytes.data(),
                                &size, nullptr, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

bool sha256(std::string_view message, UCHAR (&digest)[32]) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    const bool done = ::BCryptHash(algorithm, nullptr, 0,
                                   reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                                   static_cast<ULONG>(message.size()), digest, sizeof digest) == 0;
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return done;
}

} // namespace

bool verifySignature(std::string_view publicKeyPem, std::string_view message,
                     std::string_view signatureBase64) {
    // The raw r||s form is what CNG verifies directly.
    const std::vector<BYTE> signature = decodeBase64(signatureBase64, false);
    const std::vector<BYTE> der = decodeBase64(publicKeyPem, true);
    if (signature.size() != 64 || der.empty())
        return false;
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoSize = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                               static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               &info, &infoSize))
        return false;
    bool valid = false;
    // Only an ECDSA P-256 key is accepted: the named curve is part of the key's algorithm,
    // and its point is an uncompressed one of that curve. (Read from the key itself, not
    // asked of CNG: not every CNG answers BCRYPT_KEY_LENGTH for elliptic-curve keys.)
    static const BYTE prime256v1[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    const CRYPT_OBJID_BLOB& curve = info->Algorithm.Parameters;
    if (std::string(info->Algorithm.pszObjId) == szOID_ECC_PUBLIC_KEY &&
        curve.cbData == sizeof prime256v1 &&
        std::memcmp(curve.pbData, prime256v1, sizeof prime256v1) == 0 &&
        info->PublicKey.cbData == 65) {
        BCRYPT_KEY_HANDLE key = nullptr;
        if (::CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key)) {
            UCHAR digest[32];
            valid = sha256(message, digest) &&
                    ::BCryptVerifySignature(key, nullptr, digest, sizeof digest,
                                            const_cast<PUCHAR>(signature.data()),
                                            static_cast<ULONG>(signature.size()), 0) == 0;
            ::BCryptDestroyKey(key);
        }
    }
    ::LocalFree(info);
    return valid;
}

} // namespace kelo::platform
