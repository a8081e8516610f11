/*
 * Implements the platform's file queries and edits on POSIX with std::filesystem and system calls.
 * Queries that follow links go through statusOf, which swallows errors so a missing or unreachable
 * path reads as absent; checks that must not follow links use lstat or symlink_status. Reads open
 * files through openRegularFileForReading, so a FIFO or device is never read, and each read stops
 * at its caller's byte limit. Most functions answer false or nothing on error without saying why.
 */
#include "kelo/platform/FileSystem.h"

#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelo::platform {

namespace {

fs::file_status statusOf(const std::string& path) {
    std::error_code ec;
    // On error the status type is not_found or none, so exists() and the type tests answer false.
    return fs::status(path, ec);
}

// Only "*" and "?" are wildcards; every other character stands for itself.
std::string literalBrackets(const std::string& pattern) {
    std::string escaped;
    escaped.reserve(pattern.size());
    for (char c : pattern) {
        // "a[1].txt" becomes "a\[1\].txt", so fnmatch matches the brackets as plain characters.
        if (c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

bool pathExists(const std::string& path) {
    // The status follows links, so a dangling link does not exist here.
    return !path.empty() && fs::exists(statusOf(path));
}

bool fileExists(const std::string& path) {
    return !path.empty() && fs::is_regular_file(statusOf(path));
}

bool isOwnRegularFile(const std::string& path) {
    struct stat info {};
    // lstat keeps a link from counting as the file; ownership is compared with the effective user.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

std::optional<OpenedFile> openOwnRegularFile(const std::string& path) {
    const int fd = detail::openRegularFileForReading(path, detail::Links::Refuse);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Ownership is checked on the opened descriptor, so the file checked is the file read.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    // After fdopen the stream owns the descriptor, and closing the stream closes it; the size is
    // the one seen at opening.
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    return OpenedFile{stream, static_cast<std::uint64_t>(info.st_size)};
}

bool folderExists(const std::string& path) {
    return !path.empty() && fs::is_directory(statusOf(path));
}

bool isReadable(const std::string& path) {
    // A folder opens for reading on POSIX, but it is no file that can be read.
    return !path.empty() && !fs::is_directory(statusOf(path)) && ::access(path.c_str(), R_OK) == 0;
}

bool isReadOnly(const std::string& path) {
    // The read-only attribute maps to the file's own write permission, not to the caller's
    // rights: a privileged caller may write anything.
    constexpr fs::perms anyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (path.empty())
        return false;
    const fs::file_status status = statusOf(path);
    // Mode 0444 gives true, 0644 gives false, and a missing path gives false.
    return fs::exists(status) && (status.permissions() & anyWrite) == fs::perms::none;
}

bool copyPermissions(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty())
        return false;
    const fs::file_status model = statusOf(from);
    // The model must be a regular file, reached through links.
    if (!fs::is_regular_file(model))
        return false;
    std::error_code ec;
    fs::permissions(to, model.permissions(), ec);
    return !ec;
}

bool createFolder(const std::string& path) {
    std::error_code ec;
    // An already existing folder gives false; missing parents are not created.
    return !path.empty() && fs::create_directory(path, ec) && !ec;
}

bool copyFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !fileExists(from))
        return false;
    std::error_code ec;
    // An existing destination is replaced.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool deleteFile(const std::string& path) {
    std::error_code ec;
    // symlink_status sees a link to a folder as a link, so the link itself is unlinked and its
    // target stays.
    if (path.empty() || fs::is_directory(fs::symlink_status(path, ec)))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool renameReplacing(const std::string& from, const std::string& to) {
    // rename replaces an existing destination in one step but fails across file systems.
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteTree(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    fs::remove_all(path, ec); // never follows links out of the tree
    // Success means the name is gone, whatever remove_all reported, so a partial delete gives
    // false.
    return !fs::exists(fs::symlink_status(path, ec));
}

std::optional<std::string> readBinaryFile(const std::string& path, std::size_t maxBytes) {
    const int fd = detail::openRegularFileForReading(path);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    // A limit of zero returns an empty string without reading; bytes past the limit are never
    // read.
    while (bytes.size() < maxBytes) {
        // The read size shrinks near the limit so the last read cannot overshoot it.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes) {
    const int fd = detail::openRegularFileForReading(path);
    if (fd < 0)
        return std::nullopt;

    // The limit counts the bytes after CR LF became LF, as a text-mode read does.
    std::string text;
    char buffer[16384];
    bool pendingCr = false;
    bool failed = false;
    // A CR is held until the next byte is known: "a\r\nb" gives "a\nb", while "a\rb" keeps its CR.
    while (text.size() < maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && text.size() < maxBytes; ++i) {
            const char c = buffer[i];
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    text += '\n';
                    continue;
                }
                text += '\r';
                // Writing the held CR can fill the limit before the current byte is handled, so
                // the rest is dropped.
                if (text.size() == maxBytes)
                    break;
            }
            if (c == '\r')
                pendingCr = true;
            else
                text += c;
        }
    }
    // A CR at the end of the file is kept when it still fits.
    if (pendingCr && text.size() < maxBytes)
        text += '\r';
    ::close(fd);
    // A read error returns nothing only when no text was read; otherwise the text read so far is
    // returned.
    if (failed && text.empty())
        return std::nullopt;
    return text;
}

// Names come in readdir order, unsorted; an unopenable folder gives an empty list.
std::vector<std::string> findEntries(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    const std::string glob = literalBrackets(pattern);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // With no flags, "*" and "?" also match a leading dot, so "*" lists hidden names too.
        if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool makePrivateFolder(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    // Missing parents are created with ordinary permissions; only the last folder is made private.
    fs::create_directories(fs::path(path).parent_path(), ec);
    ::mkdir(path.c_str(), 0700);
    // Checked and changed through one descriptor, so a link swapped in between is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ours =
        ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // chmod runs only when the mode is not already 0700, and a folder owned by another user is
    // refused before any change.
    const bool private_ = ours && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return private_;
}

} // namespace kelo::platform
