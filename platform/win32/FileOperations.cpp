#include "kelo/platform/FileOperations.h"

#include "ForwardingFileOperations.h"

#include "WideText.h"
#include "kelo/platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <windows.h>

namespace kelo::platform {

namespace {

HANDLE openForWriting(const std::string& path, DWORD disposition) {
    const auto wide = detail::pathToWide(path);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Flushes every regular file below \p folder; links and other reparse points are not entered.
bool flushTree(const std::wstring& folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
        base += L'\\';
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW((base + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = flushTree(base + name) && ok;
            continue;
        }
        const HANDLE file = ::CreateFileW((base + name).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A file others hold open without write sharing (a running program) is not ours to
        // flush; what the update wrote was flushed before it was renamed into place.
        if (file == INVALID_HANDLE_VALUE)
            continue;
        ok = ::FlushFileBuffers(file) != FALSE && ok;
        ::CloseHandle(file);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return ok;
}

class SystemFileOperations final : public detail::ForwardingFileOperations {
public:
    bool writeNewFile(const std::string& path, const std::string& content) override {
        // CREATE_NEW fails on any existing name, a link included.
        const HANDLE file = openForWriting(path, CREATE_NEW);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        std::size_t done = 0;
        while (done < content.size()) {
            DWORD written = 0;
            const DWORD piece =
                static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
            if (!::WriteFile(file, content.data() + done, piece, &written, nullptr) || written == 0)
                break;
            done += written;
        }
        return ::CloseHandle(file) && done == content.size();
    }

    bool flushFile(const std::string& path) override {
        const HANDLE file = openForWriting(path, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const bool flushed = ::FlushFileBuffers(file) != FALSE;
        return ::CloseHandle(file) && flushed;
    }

    bool flushFolder(const std::string& path) override {
        // Renames are made with MOVEFILE_WRITE_THROUGH, which returns once the new names are
        // on disk; a folder has nothing else to flush.
        return folderExists(path);
    }

    bool flushFileSystem(const std::string& path) override {
        // Flushing a whole volume needs an administrator; the files below the folder are
        // flushed one by one instead (names are written through when renamed).
        const auto wide = detail::pathToWide(path);
        return wide && flushTree(*wide);
    }

    bool allowRunning(const std::string& path) override {
        // Windows files carry no right to run apart from the right to read.
        return fileExists(path);
    }
};

} // namespace

FileOperations& FileOperations::system() {
    static SystemFileOperations operations;
    return operations;
}

std::string uniqueRunTag() {
    std::random_device random;
    char tag[32];
    std::snprintf(tag, sizeof tag, "%lu-%08x", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned>(random()));
    return tag;
}

bool nameExists(const std::string& path) {
    // A link whose target is gone still has attributes of its own.
    return !path.empty() && pathExists(path);
}

bool startsLikeProgram(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide)
        return false;
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char head[2] = {};
    DWORD n = 0;
    const BOOL read = ::ReadFile(file, head, sizeof head, &n, nullptr);
    ::CloseHandle(file);
    // Windows programs start with the DOS header's "MZ".
    return read && n == 2 && head[0] == 'M' && head[1] == 'Z';
}

} // namespace kelo::platform
