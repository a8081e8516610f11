#pragma once

#include <cstddef>
#include <string>

namespace kelo::platform {

//! A SHA-256 digest computed piece by piece, so that a file is hashed while it streams.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    //! Adds \p size bytes at \p data to the digested message.
    void update(const void* data, std::size_t size);
    //! \return the digest of everything added, as 64 lowercase hex digits. Call it once.
    std::string hexDigest();

private:
    struct State;
    State* state_;
};

//! \return the SHA-256 of the open file \p fd from its current offset to its end, as 64
//! lowercase hex digits, or an empty text when reading fails. Reads through the descriptor
//! itself, so the digest is that of the very file the caller holds open.
std::string sha256OfOpenFile(int fd);

} // namespace kelo::platform
