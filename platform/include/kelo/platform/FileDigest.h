#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelo::platform {

//! Which file a name leads to: equal identities are the same file.
struct FileIdentity {
    std::uint64_t volume = 0; //!< on POSIX the device
    std::uint64_t file = 0;   //!< on POSIX the inode
    bool operator==(const FileIdentity&) const = default;
};

//! Size, SHA-256 and identity of one file, all taken through the same open file.
struct FileDigest {
    std::int64_t size = -1;
    std::string sha256Hex; //!< 64 lowercase hex digits
    FileIdentity identity;
};

//! \return the digest of the regular file \p path, read without following a link in its last
//! place; nothing when it is missing, no regular file or cannot be read.
std::optional<FileDigest> regularFileDigest(const std::string& path);

//! \return the identity of the regular file \p path itself (a link is not followed), or
//! nothing when it is missing or no regular file.
std::optional<FileIdentity> regularFileIdentity(const std::string& path);

} // namespace kelo::platform
