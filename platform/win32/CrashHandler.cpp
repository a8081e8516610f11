/*
 * Installs a last-chance handler for unhandled exceptions. The handler writes a minidump into a
 * chosen folder, starts a reporter program and ends the process with a set exit code.
 * installCrashHandler prepares everything once and keeps it in prepared, including a stream
 * listing each loaded module's base address and CodeView GUID. onCrash then only names the file by
 * the current UTC time, writes the dump with that stream attached and launches the reporter.
 */
#include "kelo/platform/CrashHandler.h"

#include "WideText.h"

#include <windows.h>

#include "kelo/platform/MinidumpLayout.h"

#include <cstring>
#include <cwchar>
#include <dbghelp.h>
#include <psapi.h>
#include <vector>

namespace kelo::platform {

namespace crash_handler {

namespace {

// Made at install time; the filter only adds the time to the dump's name.
struct Prepared {
    std::wstring folder;
    std::wstring reporter;
    int exitCode = 3;
    std::vector<std::uint8_t> buildIds; // the build id stream
};

// Set once by installCrashHandler and never freed, so the filter can read it at any later crash.
Prepared* prepared = nullptr;
// Becomes 1 when the first crash is handled. A crash on another thread or inside the handler then
// ends the process at once, with no dump.
LONG handling = 0;

// \return the GUID of the module's CodeView record, read from its debug directory in
// memory, or nothing.
bool codeViewGuid(HMODULE module, std::uint8_t (&guid)[16]) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
    const auto* entries =
        reinterpret_cast<const IMAGE_DEBUG_DIRECTORY*>(base + directory.VirtualAddress);
    // A module without a debug directory has VirtualAddress 0 and so yields no GUID. Size divided
    // by the entry size gives the number of entries.
    for (DWORD i = 0; directory.VirtualAddress != 0 && i < directory.Size / sizeof *entries; ++i) {
        if (entries[i].Type != IMAGE_DEBUG_TYPE_CODEVIEW || entries[i].SizeOfData < 24 ||
            entries[i].AddressOfRawData == 0)
            continue;
        const std::uint8_t* record = base + entries[i].AddressOfRawData;
        // An RSDS record holds the signature, the 16-byte GUID and a 4-byte age before its file
        // name, hence the 24-byte minimum.
        if (std::memcmp(record, "RSDS", 4) != 0)
            continue;
        std::memcpy(guid, record + 4, 16);
        return true;
    }
    return false;
}

// The modules loaded now with their CodeView GUIDs, as the build id stream holds them.
std::vector<std::uint8_t> buildIdStream() {
    HMODULE modules[1024];
    DWORD bytes = 0;
    // The first 4 bytes hold the entry count, filled in at the end. If the modules cannot be
    // listed, the stream holds just a zero count.
    std::vector<std::uint8_t> stream(4);
    if (!::EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &bytes))
        return stream;
    std::uint32_t count = 0;
    // bytes can report more than the array holds when over 1024 modules are loaded; the bound
    // keeps the loop inside modules.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
        std::uint8_t guid[16];
        if (!codeViewGuid(modules[i], guid))
            continue;
        const auto base = reinterpret_cast<std::uint64_t>(modules[i]);
        const std::size_t at = stream.size();
        stream.resize(at + minidump::buildIdEntrySize);
        std::memcpy(&stream[at], &base, 8);
        std::memcpy(&stream[at + 8], guid, 16);
        ++count;
    }
    std::memcpy(stream.data(), &count, 4);
    return stream;
}

void startReporter() {
    // The reporter gets only its own quoted path as command line and inherits no handles.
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
    // A backslash, eight date digits, a dash, six time digits and .dat make 20 characters, well
    // within the 32 of name.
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
        MINIDUMP_USER_STREAM buildIds{};
        buildIds.Type = minidump::buildIdStream;
        buildIds.BufferSize = static_cast<ULONG>(prepared->buildIds.size());
        buildIds.Buffer = prepared->buildIds.data();
        // One user stream, the build id list, goes into the dump beside the normal contents.
        MINIDUMP_USER_STREAM_INFORMATION streams{1, &buildIds};
        ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                            &info, &streams, nullptr);
        ::CloseHandle(file);
    }
    // The reporter is started even when no dump file could be made.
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
    // Refuses a second install and any path that is empty or does not convert, leaving an earlier
    // setup in place.
    if (prepared != nullptr || !folder || folder->empty() || !reporter || reporter->empty())
        return false;
    // The version comes from the program's own version resource, which the dump lists.
    prepared = new Prepared{*folder, *reporter, setup.exitCode, buildIdStream()};
    ::SetUnhandledExceptionFilter(onCrash);
    return true;
}

} // namespace kelo::platform
