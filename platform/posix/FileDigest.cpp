/*
 * Describes a regular file by its size, SHA-256 hex digest and device/inode identity, or by its
 * identity alone. The digest, size and identity come through one descriptor opened without
 * following links, so all three describe the same file.
 */
#include "kelo/platform/FileDigest.h"

#include "RegularFile.h"
#include "kelo/platform/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform {

std::optional<FileDigest> regularFileDigest(const std::string& path) {
    // A FIFO in the file's place must not hang the caller, which may hold the update lock.
    const int fd = detail::openRegularFileForReading(path, detail::Links::Refuse);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<FileDigest> digest;
    if (::fstat(fd, &info) == 0) {
        std::string hex = sha256OfOpenFile(fd);
        // An empty hex string means hashing failed; no digest is returned, and the descriptor is
        // still closed below.
        if (!hex.empty())
            digest = FileDigest{
                static_cast<std::int64_t>(info.st_size),
                std::move(hex),
                {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
    }
    ::close(fd);
    return digest;
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
    struct stat info {};
    // lstat does not follow a link, so a link or folder at the path gives nothing.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace kelo::platform
