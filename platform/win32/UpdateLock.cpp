#include "UpdateLockFile.h"

#include "WideText.h"

#include <windows.h>

namespace kelo::platform::detail {

namespace {

// The lock file held open without sharing: nobody else can open it until the handle is
// closed, which the system does when the holder ends. The handle is not inherited.
class ExclusiveFileLock final : public UpdateLock {
public:
    explicit ExclusiveFileLock(HANDLE file) : file_(file) {}
    ~ExclusiveFileLock() override { ::CloseHandle(file_); }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    HANDLE file_;
};

} // namespace

UpdateLockAttempt holdLockFile(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide)
        return {};
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {nullptr, ::GetLastError() == ERROR_SHARING_VIOLATION};
    return {std::make_unique<ExclusiveFileLock>(file), false};
}

} // namespace kelo::platform::detail
