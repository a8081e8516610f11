#include "kelo/platform/ProcessList.h"

#include "WideText.h"

#include <windows.h>

#include <tlhelp32.h>

namespace kelo::platform {

namespace {

class SnapshotProcessList final : public ProcessList {
public:
    std::vector<std::string> executableNames() const override {
        std::vector<std::string> names;
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return names;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry))
            names.push_back(detail::wideToUtf8(entry.szExeFile));
        ::CloseHandle(snapshot);
        return names;
    }
};

} // namespace

bool ProcessList::isRunning(const std::string& name) const {
    // File names compare as the file system compares them: ordinal, ignoring case.
    const std::wstring wanted = detail::utf8ToWide(name);
    for (const std::string& running : executableNames()) {
        const std::wstring candidate = detail::utf8ToWide(running);
        if (::CompareStringOrdinal(candidate.c_str(), static_cast<int>(candidate.size()),
                                   wanted.c_str(), static_cast<int>(wanted.size()),
                                   TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

std::unique_ptr<ProcessList> ProcessList::system() {
    return std::make_unique<SnapshotProcessList>();
}

} // namespace kelo::platform
