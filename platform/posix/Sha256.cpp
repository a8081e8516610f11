/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. Each Sha256 object owns one digest
 * context, made ready in its constructor; update feeds it bytes and hexDigest finishes it into
 * lowercase hex. sha256OfOpenFile streams a whole descriptor through one such object.
 */
#include "kelo/platform/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace kelo::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

// Throws bad_alloc when the context cannot be made or set to SHA-256, so every built object holds
// a ready context.
Sha256::Sha256() : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state_->context);
    delete state_;
}

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->context, data, size);
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    std::string hex;
    // Each byte becomes two hex digits, so the 32 bytes of SHA-256 give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string sha256OfOpenFile(int fd) {
    Sha256 hash;
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until end of file and retries interrupted reads. Any other read
        // error returns an empty string, which no digest equals.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return hash.hexDigest();
        if (got < 0 && errno != EINTR)
            return {};
        if (got > 0)
            hash.update(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace kelo::platform
