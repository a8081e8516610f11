#include "kelo/platform/CrashHandler.h"

#include "WideText.h"

#include <windows.h>

#include <cwchar>
#include <dbghelp.h>

namespace kelo::platform {

namespace crash_handler {

namespace {

// Made at install time; the filter only adds the time to the dump's name.
struct Prepared {
    std::wstring folder;
    std::wstring reporter;
    int exitCode = 3;
};

Prepared* prepared = nullptr;
LONG handling = 0;

void startReporter() {
    std::wstring commandLine = L"\"" + prepared->reporter + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(prepared->reporter.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, nullptr, &startup, &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    if (::InterlockedExchange(&handling, 1) != 0)
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(prepared->exitCode));
    ::CreateDirectoryW(prepared->folder.c_str(), nullptr);
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    wchar_t name[32];
    std::swprintf(name, 32, L"\\%04u%02u%02u-%02u%02u%02u.dat", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    const std::wstring path = prepared->folder + name;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info{};
        info.ThreadId = ::GetCurrentThreadId();
        info.ExceptionPointers = exception;
        info.ClientPointers = FALSE;
        ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                            &info, nullptr, nullptr);
        ::CloseHandle(file);
    }
    startReporter();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(prepared->exitCode));
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

} // namespace crash_handler

bool installCrashHandler(const CrashHandlerSetup& setup) {
    using namespace crash_handler;
    const auto folder = detail::pathToWide(setup.dumpFolder);
    const auto reporter = detail::pathToWide(setup.reporterPath);
    if (prepared != nullptr || !folder || folder->empty() || !reporter || reporter->empty())
        return false;
    // The version comes from the program's own version resource, which the dump lists.
    prepared = new Prepared{*folder, *reporter, setup.exitCode};
    ::SetUnhandledExceptionFilter(onCrash);
    return true;
}

} // namespace kelo::platform
