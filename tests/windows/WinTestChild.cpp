// A small Windows program the tests start under other names (StartKelo.exe, KeloTalk.exe):
//   (no arguments)  writes "<own path>.started" holding its working folder, then ends;
//   wait            stays until it is ended;
//   mutex NAME      holds the named mutex NAME, writes "<own path>.ready", stays;
//   clipboard TEXT  puts TEXT on the clipboard, writes "<own path>.ready", stays its owner.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void writeBeside(const std::wstring& suffix, const std::wstring& content) {
    wchar_t own[MAX_PATH];
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    // Written aside and renamed, so that whoever sees the file sees all of it.
    const std::wstring path = std::wstring(own) + suffix;
    if (std::FILE* file = ::_wfopen((path + L".part").c_str(), L"wb")) {
        std::fwrite(content.data(), sizeof(wchar_t), content.size(), file);
        std::fclose(file);
        ::MoveFileExW((path + L".part").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

// A window of its own owns the text: a clipboard opened without one cannot take data.
bool putOnClipboard(const std::wstring& text) {
    const HWND owner =
        ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (owner == nullptr || !::OpenClipboard(owner))
        return false;
    ::EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory != nullptr) {
        std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
        ::GlobalUnlock(memory);
        placed = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    ::CloseClipboard();
    return placed;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"wait") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"mutex") {
        if (::CreateMutexW(nullptr, FALSE, argv[2]) == nullptr)
            return 2;
        writeBeside(L".ready", L"");
        ::Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"clipboard") {
        if (!putOnClipboard(argv[2]))
            return 2;
        writeBeside(L".ready", L"");
        ::Sleep(INFINITE);
        return 0;
    }
    wchar_t folder[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    writeBeside(L".started", folder);
    return 0;
}
