/*
 * Opens a file without following a link in its last place and checks that the handle is a regular
 * file. It then turns that same handle into a C runtime descriptor.
 */
#include "CheckedOpen.h"

#include "WideText.h"

#include <cstdint>
#include <fcntl.h>
#include <io.h>

namespace kelo::platform::detail {

HANDLE openItselfForReading(const std::string& path, DWORD extraAccess) {
    const auto wide = pathToWide(path);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    // Sharing only for reading keeps other writers out while the handle is open.
    return ::CreateFileW(wide->c_str(), GENERIC_READ | extraAccess, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> regularFileInformation(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;
    return info;
}

int readingDescriptorOf(HANDLE file) {
    // On success the descriptor owns the handle, so it must be closed with _close, not
    // CloseHandle.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(file);
    return fd;
}

} // namespace kelo::platform::detail
