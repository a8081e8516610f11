#include "kelo/platform/FileSystem.h"

#include "CheckedOpen.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

#include <aclapi.h>

namespace kelo::platform {

namespace {

// \return whether the file behind \p file is a regular file (no folder, no link or other
// reparse point) whose owner is the user this process runs as.
bool isOwnRegular(HANDLE file) {
    if (!detail::regularFileInformation(file))
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) BYTE buffer[256];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
            own = ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner) != FALSE;
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return own;
}

} // namespace

bool isOwnRegularFile(const std::string& path) {
    const HANDLE file = detail::openItselfForReading(path, READ_CONTROL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool own = isOwnRegular(file);
    ::CloseHandle(file);
    return own;
}

std::optional<OpenedFile> openOwnRegularFile(const std::string& path) {
    const HANDLE file = detail::openItselfForReading(path, READ_CONTROL);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    LARGE_INTEGER length{};
    if (!isOwnRegular(file) || !::GetFileSizeEx(file, &length)) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    // The checked handle itself becomes the stream, so the file read is the file checked.
    const int fd = detail::readingDescriptorOf(file);
    if (fd < 0)
        return std::nullopt;
    std::FILE* stream = ::_fdopen(fd, "rb");
    if (stream == nullptr) {
        ::_close(fd);
        return std::nullopt;
    }
    return OpenedFile{stream, static_cast<std::uint64_t>(length.QuadPart)};
}

} // namespace kelo::platform
