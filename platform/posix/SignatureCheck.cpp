/*
 * Checks an ECDSA P-256 signature over the SHA-256 of a message. The base64 text is strictly
 * decoded to raw r||s bytes and rebuilt as DER. It is then verified with a PEM public key that
 * must be an EC key on prime256v1. Any failing step makes verifySignature return false.
 */
#include "kelo/platform/SignatureCheck.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <vector>

namespace kelo::platform {

namespace {

constexpr std::size_t kHalf = 32; // bytes of r and of s on P-256

// Lets unique_ptr release each OpenSSL object with its own free function, so every early return
// frees what was made.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Context = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// Strict base64: the exact padded form of 64 bytes, nothing around it.
std::vector<unsigned char> decodeRawSignature(std::string_view text) {
    // 64 bytes encode to 88 characters ending in two '=', since 64 = 21*3 + 1. Any other length or
    // padding is refused before decoding.
    if (text.size() != 88 || text.substr(86) != "==")
        return {};
    std::vector<unsigned char> bytes(66);
    const int length =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    // EVP_DecodeBlock yields 3 bytes per 4 characters, 66 for 88, and returns -1 on a character
    // outside base64.
    if (length != 66)
        return {};
    bytes.resize(2 * kHalf); // EVP_DecodeBlock counts the padding as bytes
    return bytes;
}

Key readPublicKey(std::string_view pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "EC"))
        return nullptr;
    char group[64] = {};
    std::size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &groupLength) !=
            1 ||
        std::string_view(group, groupLength) != "prime256v1")
        return nullptr;
    return key;
}

// OpenSSL verifies the DER form; the list carries r||s, what Windows' CNG takes.
std::vector<unsigned char> derFromRaw(const std::vector<unsigned char>& raw) {
    Signature signature(ECDSA_SIG_new());
    // The first 32 bytes are r and the next 32 are s, both big-endian as BN_bin2bn reads them.
    BIGNUM* r = BN_bin2bn(raw.data(), kHalf, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + kHalf, kHalf, nullptr);
    // On success ECDSA_SIG_set0 takes r and s into the signature, so they are freed here only when
    // it was not reached or failed.
    if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // The first call only measures the DER length; the second writes into der and moves out past
    // it.
    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(signature.get(), &out);
    return der;
}

} // namespace

bool verifySignature(std::string_view publicKeyPem, std::string_view message,
                     std::string_view signatureBase64) {
    const std::vector<unsigned char> raw = decodeRawSignature(signatureBase64);
    if (raw.empty())
        return false;
    const std::vector<unsigned char> der = derFromRaw(raw);
    const Key key = readPublicKey(publicKeyPem);
    Context context(EVP_MD_CTX_new());
    // Everything is made before this one check, so a missing key, context or DER form gives the
    // same false.
    if (der.empty() || !key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), der.data(), der.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace kelo::platform
