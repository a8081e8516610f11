/*
 * Hashes and identifies regular files through one checked handle. The size, the volume-and-index
 * identity and the SHA-256 therefore all come from the file that was examined.
 */
#include "kelo/platform/FileDigest.h"

#include "CheckedOpen.h"
#include "kelo/platform/Sha256.h"

#include <io.h>
#include <windows.h>

namespace kelo::platform {

namespace {

// \return the identity of the regular file behind \p file, or nothing.
std::optional<FileIdentity> identityOf(HANDLE file, std::int64_t* size = nullptr) {
    const auto info = detail::regularFileInformation(file);
    if (!info)
        return std::nullopt;
    // Sizes and indexes come as two 32-bit halves: high 1 and low 5 give 4294967301.
    if (size != nullptr)
        *size = static_cast<std::int64_t>((std::uint64_t{info->nFileSizeHigh} << 32) |
                                          info->nFileSizeLow);
    return FileIdentity{info->dwVolumeSerialNumber,
                        (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow};
}

} // namespace

std::optional<FileDigest> regularFileDigest(const std::string& path) {
    const HANDLE file = detail::openItselfForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::int64_t size = -1;
    const auto identity = identityOf(file, &size);
    if (!identity) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    // On success the descriptor owns the handle and _close releases it; on failure the handle is
    // already closed.
    const int fd = detail::readingDescriptorOf(file);
    if (fd < 0)
        return std::nullopt;
    std::string hex = sha256OfOpenFile(fd);
    ::_close(fd);
    // An empty string means a read failed. Any file read to its end, even an empty one, gives 64
    // hex digits.
    if (hex.empty())
        return std::nullopt;
    return FileDigest{size, std::move(hex), *identity};
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
    const HANDLE file = detail::openItselfForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto identity = identityOf(file);
    ::CloseHandle(file);
    return identity;
}

} // namespace kelo::platform
