#include "kelo/platform/FileDigest.h"

#include "kelo/platform/MultiByteText.h"
#include "kelo/platform/Sha256.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kelo::platform {

namespace {

// Opens \p path itself (a link or other reparse point is opened, not followed).
HANDLE openItself(const std::string& path) {
    const auto wide = localToWide(path);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// \return the identity of the regular file behind \p file, or nothing.
std::optional<FileIdentity> identityOf(HANDLE file, std::int64_t* size = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;
    if (size != nullptr)
        *size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                          info.nFileSizeLow);
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileDigest> regularFileDigest(const std::string& path) {
    const HANDLE file = openItself(path);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::int64_t size = -1;
    const auto identity = identityOf(file, &size);
    if (!identity) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    // The checked handle is the one read.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    std::string hex = sha256OfOpenFile(fd);
    ::_close(fd);
    if (hex.empty())
        return std::nullopt;
    return FileDigest{size, std::move(hex), *identity};
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
    const HANDLE file = openItself(path);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto identity = identityOf(file);
    ::CloseHandle(file);
    return identity;
}

} // namespace kelo::platform
