/*
 * Holds the publisher's P-256 key as an OpenSSL EVP_PKEY inside a shared Key, so copies of a
 * SigningKey share one key, which is freed with the last copy. generate makes a new pair and
 * writes both halves as PEM through writeNewFile, which only ever creates files. load accepts only
 * a regular file that nobody but its owner may read and that holds a P-256 key. sign makes a DER
 * ECDSA signature over SHA-256, unpacks it into two fixed 32-byte halves and returns their base64.
 * publicKeyPem exports the public half with the same pemOf helper.
 */
#include "SigningKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelo::publisher {

// Frees pkey whenever the Key is destroyed, including the Key a refused load leaves behind.
struct SigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// Byte length of each of r and s for P-256; the raw signature is twice this, 64 bytes.
constexpr std::size_t kHalf = 32;

// Copies the whole content of a memory BIO; a length of zero or less gives empty text, which
// callers treat as failure.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Writes \p text to a new file of \p mode; an existing file is never replaced.
bool writeNewFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    // O_EXCL makes the open fail if the file exists, even one that appeared after generate checked
    // for it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The mode given to open is reduced by the umask, so fchmod sets it exactly.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so this loops until all are written; a return of zero
    // or less stops the loop and fails.
    while (ok && done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        ok = wrote > 0;
        done += ok ? static_cast<std::size_t>(wrote) : 0;
    }
    // A failing close counts as failure too; any failure removes the partly written file so no
    // truncated key stays behind.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(file.c_str());
    return ok;
}

// Chooses the unencrypted private key (no cipher is given) or the public key; a failed write gives
// empty text.
std::string pemOf(EVP_PKEY* key, bool privatePart) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = privatePart
                       ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
    std::string text = ok == 1 ? bioText(bio) : std::string();
    BIO_free(bio);
    return text;
}

// True only for an EC key whose group parameter reads exactly prime256v1, OpenSSL's name for
// P-256.
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
           std::string_view(group, length) == "prime256v1";
}

} // namespace

std::string SigningKey::generate(const std::filesystem::path& privateFile,
                                 const std::filesystem::path& publicFile) {
    std::error_code ec;
    // Either file existing stops the whole run before a key is made, so no pair is ever half
    // replaced.
    if (std::filesystem::exists(privateFile, ec) || std::filesystem::exists(publicFile, ec))
        return "a key file exists already; keys are never overwritten";
    Key key;
    key.pkey = EVP_EC_gen("P-256");
    if (key.pkey == nullptr)
        return "the key pair cannot be generated";
    const std::string privatePem = pemOf(key.pkey, true);
    const std::string publicPem = pemOf(key.pkey, false);
    if (privatePem.empty() || publicPem.empty())
        return "the key pair cannot be written as PEM";
    // The private file goes first; if the public one then fails, the private one is removed, so
    // both files are written or neither is.
    if (!writeNewFile(privateFile, privatePem, 0600))
        return privateFile.string() + " cannot be written";
    if (!writeNewFile(publicFile, publicPem, 0644)) {
        ::unlink(privateFile.c_str());
        return publicFile.string() + " cannot be written";
    }
    return {};
}

std::optional<SigningKey> SigningKey::load(const std::filesystem::path& file, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Directories and devices are refused with the same message as an unreadable file.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        error = file.string() + " cannot be read";
        return std::nullopt;
    }
    // Any permission bit for group or others (mask 077) refuses the key: 0640 fails, 0600 and 0400
    // pass.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        error = file.string() +
                " may be read by other users; a signing key must be private "
                "(chmod 600 " +
                file.string() + ")";
        return std::nullopt;
    }
    // From here the stream owns fd, and fclose closes it.
    FILE* stream = ::fdopen(fd, "r");
    if (stream == nullptr) {
        ::close(fd);
        error = file.string() + " cannot be read";
        return std::nullopt;
    }
    auto key = std::make_shared<Key>();
    key->pkey = PEM_read_PrivateKey(stream, nullptr, nullptr, nullptr);
    std::fclose(stream);
    // Also refuses a key that parses but is of another kind, such as RSA or another curve.
    if (key->pkey == nullptr || !isP256(key->pkey)) {
        error = file.string() + " is not an ECDSA P-256 private key in PEM form";
        return std::nullopt;
    }
    return SigningKey(std::move(key));
}

std::string SigningKey::sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // EVP_PKEY_get_size is the largest DER signature; derLength receives the actual length, which
    // varies from signature to signature.
    std::vector<unsigned char> der(EVP_PKEY_get_size(key_->pkey));
    std::size_t derLength = der.size();
    const bool signedOk =
        context != nullptr &&
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
        EVP_DigestSign(context, der.data(), &derLength,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signedOk)
        return {};

    // OpenSSL signs in DER; the list carries r||s, the form Windows' CNG verifies.
    const unsigned char* in = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(derLength));
    if (signature == nullptr)
        return {};
    unsigned char raw[2 * kHalf];
    // BN_bn2binpad pads with leading zeros to exactly 32 bytes, so a short r or s still fills its
    // half; a value too long returns -1 and fails.
    const bool converted =
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), raw, kHalf) == static_cast<int>(kHalf) &&
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), raw + kHalf, kHalf) == static_cast<int>(kHalf);
    ECDSA_SIG_free(signature);
    if (!converted)
        return {};
    // Base64 of 64 bytes is 4*((64+2)/3) = 88 characters, plus the terminating zero
    // EVP_EncodeBlock writes; the returned length leaves it out.
    unsigned char text[4 * ((sizeof raw + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, raw, sizeof raw);
    return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
}

std::string SigningKey::publicKeyPem() const {
    return pemOf(key_->pkey, false);
}

} // namespace kelo::publisher
