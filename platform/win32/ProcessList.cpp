#include "kelo/platform/ProcessList.h"

#include "WideText.h"

#include <vector>
#include <windows.h>

#include <tlhelp32.h>

namespace kelo::platform {

namespace {

// \return the user (SID) the process \p id runs as, or an empty buffer when it cannot be
// asked (another user's process, which we may not open).
std::vector<BYTE> processUser(DWORD id) {
    std::vector<BYTE> sid;
    const HANDLE process = id == ::GetCurrentProcessId()
                               ? ::GetCurrentProcess()
                               : ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr)
        return sid;
    HANDLE token = nullptr;
    if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) BYTE buffer[256];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
            PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
            const auto* bytes = static_cast<const BYTE*>(user);
            sid.assign(bytes, bytes + ::GetLengthSid(user));
        }
        ::CloseHandle(token);
    }
    if (id != ::GetCurrentProcessId())
        ::CloseHandle(process);
    return sid;
}

class SnapshotProcessList final : public ProcessList {
public:
    std::vector<std::string> executableNames() const override {
        std::vector<std::string> names;
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return names;
        // Another user's program of the same name is none of ours.
        const std::vector<BYTE> self = processUser(::GetCurrentProcessId());
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry)) {
            if (!self.empty() && processUser(entry.th32ProcessID) == self)
                names.push_back(detail::wideToUtf8(entry.szExeFile));
        }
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

std::unique_ptr<ProcessList> ProcessList::ofThisUser() {
    return std::make_unique<SnapshotProcessList>();
}

} // namespace kelo::platform
