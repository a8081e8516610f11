/*
 * Sets up and cleans away what the Windows tests build on: unique scratch folders, whole-file
 * reads and writes, started programs and the keys under HKCU\SOFTWARE\Orvent. A Child holds only
 * the process handle of what it started, and its destructor goes through terminate, so the program
 * is ended when the Child goes away. runCapturingOutput and waitUntil block the caller: the first
 * until the program closes its output, the second until a condition holds or time runs out.
 */
#include "WinTestSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace kelo::wintest {

fs::path binFolder() {
    return fs::path(KELO_TEST_BIN_DIR);
}

TempFolder::TempFolder() {
    // One counter for all TempFolders in the process, so with the process id the names run
    // kelo-test-4321-0, kelo-test-4321-1 and so on.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("kelo-test-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(counter++));
    // A folder left by an earlier process with the same id is cleared, so each TempFolder starts
    // empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overloads keep the destructor from throwing when the folder is already gone.
    std::error_code ec;
    // Read-only files refuse to go on Windows.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ec))
        ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The marker lets an absent file compare unequal to an empty one.
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::wstring environmentBlock(const std::vector<std::wstring>& extra) {
    std::wstring block;
    if (wchar_t* current = ::GetEnvironmentStringsW()) {
        // The block is NUL-separated entries ending in an empty one, so each step skips the
        // entry's length plus its NUL.
        for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1)
            block.append(entry).push_back(L'\0');
        ::FreeEnvironmentStringsW(current);
    }
    for (const std::wstring& entry : extra)
        block.append(entry).push_back(L'\0');
    // This closes the block with the empty entry CreateProcessW looks for.
    block.push_back(L'\0');
    return block;
}

} // namespace

Child::Child(const std::wstring& commandLine, const fs::path& folder,
             const std::vector<std::wstring>& extraEnvironment) {
    // CreateProcessW may write into the command line, so it gets a writable copy.
    std::wstring line = commandLine;
    std::wstring environment = environmentBlock(extraEnvironment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                         environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                         &info)) {
        ::CloseHandle(info.hThread);
        // On failure process_ stays null, so started() is false and wait returns -1.
        process_ = info.hProcess;
    }
}

Child::~Child() {
    terminate();
}

int Child::wait(std::chrono::milliseconds timeout) {
    if (process_ == nullptr ||
        ::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void Child::terminate() {
    if (process_ == nullptr)
        return;
    ::TerminateProcess(process_, 9);
    ::WaitForSingleObject(process_, 10000);
    ::CloseHandle(process_);
    process_ = nullptr;
}

std::string runCapturingOutput(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {};
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Standard error goes into the same pipe, so the result holds both streams interleaved.
    startup.hStdError = writeEnd;
    std::wstring line = commandLine;
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &info);
    ::CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            output.append(buffer, n);
        ::WaitForSingleObject(info.hProcess, 30000);
        ::CloseHandle(info.hProcess);
        ::CloseHandle(info.hThread);
    }
    ::CloseHandle(readEnd);
    return output;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is tested before the deadline, so a timeout of 0 still checks it once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void removeOrventKey() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvent");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvent");
}

void createKeloKey() {
    HKEY key = nullptr;
    // Missing parent keys are created too; the handle is closed at once, since only the key's
    // existence matters.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Orvent\\Kelo", 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
        ::RegCloseKey(key);
}

bool userKeyExists(const wchar_t* subKey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

} // namespace kelo::wintest
