#include "kelo/platform/RunningMark.h"

#include "WideText.h"

#include <windows.h>

namespace kelo::platform {

namespace {

// A named mutex of the user's session; the system closes it with its last handle, so it
// vanishes when its holder ends however it ends.
class NamedMutexMark final : public RunningMark {
public:
    explicit NamedMutexMark(HANDLE mutex) : mutex_(mutex) {}
    ~NamedMutexMark() override { ::CloseHandle(mutex_); }
    NamedMutexMark(const NamedMutexMark&) = delete;
    NamedMutexMark& operator=(const NamedMutexMark&) = delete;

private:
    HANDLE mutex_;
};

// \return a handle of the mutex \p name, or null; \p existed says whether the name was taken
// before (an object of another kind under that name counts as taken).
HANDLE openMutex(const std::string& name, bool& existed) {
    const std::wstring wide = detail::utf8ToWide(name);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD error = ::GetLastError();
    existed = error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_INVALID_HANDLE);
    return mutex;
}

} // namespace

std::unique_ptr<RunningMark> RunningMark::acquire(const std::string& name) {
    bool existed = false;
    const HANDLE mutex = openMutex(name, existed);
    if (mutex == nullptr)
        return nullptr;
    if (existed) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<NamedMutexMark>(mutex);
}

bool RunningMark::isHeldElsewhere(const std::string& name) {
    // Opening, never creating: the probe leaves no mutex behind, not even for a moment.
    const std::wstring wide = detail::utf8ToWide(name);
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
        return true;
    }
    // A mutex we may not open, or another object under that name, is there all the same.
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE;
}

} // namespace kelo::platform
