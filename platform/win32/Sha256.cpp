/*
 * Computes SHA-256 digests through Windows CNG: the constructor opens the algorithm provider and
 * one hash object, update feeds bytes into it, and hexDigest finishes it and returns 64 lowercase
 * hex characters. If either open fails the handle stays null, so update does nothing and hexDigest
 * returns an empty string. sha256OfOpenFile reads a descriptor to its end through one such object.
 */
#include "kelo/platform/Sha256.h"

#include <io.h>
#include <windows.h>

#include <bcrypt.h>

namespace kelo::platform {

// Windows' CNG: a reusable SHA-256 hash object.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(new State) {
    if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0)
        BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0);
}

Sha256::~Sha256() {
    if (state_->hash != nullptr)
        BCryptDestroyHash(state_->hash);
    if (state_->algorithm != nullptr)
        BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    delete state_;
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (state_->hash != nullptr && size > 0) {
        // Each piece is capped at 2^30 bytes so it fits the ULONG length CNG takes; a 3 GiB buffer
        // goes in as three calls.
        const ULONG piece = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
        BCryptHashData(state_->hash, const_cast<UCHAR*>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    UCHAR digest[32];
    if (state_->hash == nullptr || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const UCHAR byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

std::string sha256OfOpenFile(int fd) {
    Sha256 digest;
    char buffer[65536];
    for (;;) {
        const int n = ::_read(fd, buffer, sizeof buffer);
        // A read error drops the partial digest and yields the same empty string as a failed hash.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        digest.update(buffer, static_cast<std::size_t>(n));
    }
    return digest.hexDigest();
}

} // namespace kelo::platform
