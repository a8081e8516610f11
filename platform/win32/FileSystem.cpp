/*
 * Answers file system questions and makes changes for UTF-8 paths, converting each to UTF-16 for
 * the wide Win32 and shell calls. Existence and kind checks come from one attribute lookup. A path
 * that does not convert counts as absent and makes every change fail.
 */
#include "kelo/platform/FileSystem.h"

#include "WideText.h"

#include <cstdio>
#include <windows.h>

#include <shellapi.h>

namespace kelo::platform {

namespace {

// Paths are UTF-8; one that is no valid UTF-8 names no file.
DWORD attributesOf(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    return wide ? ::GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool pathExists(const std::string& path) {
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// Anything with attributes that is not a folder counts as a file.
bool fileExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isReadable(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide || !fileExists(path))
        return false;
    // Full sharing lets a file that others hold open still count as readable; the handle is closed
    // at once.
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

bool isReadOnly(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool copyPermissions(const std::string& from, const std::string& to) {
    // On Windows the read-only attribute is what a file allows of everyone.
    const auto wideTo = detail::pathToWide(to);
    const DWORD fromAttributes = attributesOf(from);
    const DWORD toAttributes = attributesOf(to);
    if (!wideTo || fromAttributes == INVALID_FILE_ATTRIBUTES ||
        (fromAttributes & FILE_ATTRIBUTE_DIRECTORY) || toAttributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // Only the read-only bit comes from the source: a source with READONLY and a target with just
    // ARCHIVE give ARCHIVE plus READONLY. When nothing changes, no call is made.
    const DWORD wanted = (toAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) |
                         (fromAttributes & FILE_ATTRIBUTE_READONLY);
    return wanted == toAttributes || ::SetFileAttributesW(wideTo->c_str(), wanted) != FALSE;
}

bool createFolder(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide || !::CreateDirectoryW(wide->c_str(), nullptr))
        return false;
    ::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL);
    // The attribute reset is not checked; the folder counts as made once CreateDirectoryW
    // succeeded.
    return true;
}

bool copyFile(const std::string& from, const std::string& to) {
    const auto wideFrom = detail::pathToWide(from);
    const auto wideTo = detail::pathToWide(to);
    // FALSE as the last argument lets CopyFileW overwrite an existing target.
    return wideFrom && wideTo && ::CopyFileW(wideFrom->c_str(), wideTo->c_str(), FALSE) != FALSE;
}

bool deleteFile(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    return wide && ::DeleteFileW(wide->c_str()) != FALSE;
}

bool renameReplacing(const std::string& from, const std::string& to) {
    const auto wideFrom = detail::pathToWide(from);
    const auto wideTo = detail::pathToWide(to);
    // Write-through makes the call return only after the rename is on disk.
    return wideFrom && wideTo &&
           ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool deleteTree(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide || wide->empty())
        return false;
    // A path already gone counts as deleted.
    if (!pathExists(path))
        return true;
    // The shell takes a list of full paths, each ended by a NUL, the list by another.
    DWORD length = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    // Asked with no buffer, GetFullPathNameW returns the size needed including its NUL. The second
    // call returns the length without it.
    if (length == 0)
        return false;
    std::wstring list(length + 1, L'\0');
    length = ::GetFullPathNameW(wide->c_str(), length, list.data(), nullptr);
    // Length plus two leaves the path followed by NULs, for example 4 path characters in 6, which
    // ends the list.
    list.resize(length + 2, L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    ::SHFileOperationW(&operation);
    // Success is judged by whether the path is gone, not by the shell's return value.
    return !pathExists(path);
}

std::optional<std::string> readBinaryFile(const std::string& path, std::size_t maxBytes) {
    const auto wide = detail::pathToWide(path);
    if (!wide || !fileExists(path))
        return std::nullopt;
    std::FILE* file = ::_wfopen(wide->c_str(), L"rb");
    if (file == nullptr)
        return std::nullopt;
    // At most maxBytes are read, so a longer file yields only its first maxBytes; a read error
    // yields nothing.
    std::string bytes(maxBytes, '\0');
    const std::size_t n = std::fread(bytes.data(), 1, maxBytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    bytes.resize(n);
    return bytes;
}

std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes) {
    const auto wide = detail::pathToWide(path);
    if (!wide || !fileExists(path))
        return std::nullopt;
    // Text mode: the C runtime turns CR LF into LF.
    std::FILE* file = ::_wfopen(wide->c_str(), L"r");
    if (file == nullptr)
        return std::nullopt;
    std::string text(maxBytes, '\0');
    // n counts characters after CR LF became LF, so it can be smaller than the file's size on
    // disk.
    const std::size_t n = std::fread(text.data(), 1, maxBytes, file);
    std::fclose(file);
    text.resize(n);
    return text;
}

std::vector<std::string> findEntries(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::string search = folder;
    // The pattern may hold wildcards as FindFirstFileW takes them; names come back without the
    // folder.
    if (!search.empty() && search.back() != '\\' && search.back() != '/')
        search += '\\';
    const auto wide = detail::pathToWide(search + pattern);
    if (!wide)
        return names;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(wide->c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring_view name = found.cFileName;
        // The . and .. entries a folder search returns are left out.
        if (name == L"." || name == L"..")
            continue;
        names.push_back(detail::wideToPath(name));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

} // namespace kelo::platform
