/*
 * Puts the platform's file operations behind one static SystemFileOperations instance: exclusive
 * creation of new files, flushing of files, folders and whole file systems, and adding execute
 * rights. Beside it are free functions that make a per-run tag, test whether a name exists, and
 * recognise a program by its first bytes. Calls that open a descriptor close it before returning.
 */
#include "kelo/platform/FileOperations.h"

#include "FileContent.h"
#include "ForwardingFileOperations.h"

#include "kelo/platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform {

namespace {

// O_NOFOLLOW makes a link at the path fail instead of flushing its target; the result is false
// when either fsync or close fails.
bool flushOpened(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    return ::close(fd) == 0 && flushed;
}

class SystemFileOperations final : public detail::ForwardingFileOperations {
public:
    bool writeNewFile(const std::string& path, const std::string& content) override {
        // O_EXCL fails when the name already exists, a link included, so nothing is ever
        // overwritten; 0666 is reduced by the process's creation mask.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        const bool written = detail::writeAll(fd, content);
        // Close runs even after a failed write, so the descriptor never leaks.
        const bool closed = ::close(fd) == 0;
        return closed && written;
    }

    bool flushFile(const std::string& path) override { return flushOpened(path, 0); }

    bool flushFolder(const std::string& path) override { return flushOpened(path, O_DIRECTORY); }

    bool flushFileSystem(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Reports write-back errors since Linux 5.8, as fsync() does.
        const bool flushed = ::syncfs(fd) == 0;
        return ::close(fd) == 0 && flushed;
    }

    bool allowRunning(const std::string& path) override {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        // Execute rights follow read rights: whoever may read the program may run it.
        const mode_t mode = (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2);
        return ::chmod(path.c_str(), mode) == 0;
    }
};

} // namespace

FileOperations& FileOperations::system() {
    // A function-local static is built once, on the first call, and shared by every caller.
    static SystemFileOperations operations;
    return operations;
}

std::string uniqueRunTag() {
    unsigned int random = 0;
    // An interrupted call is retried; on any other error the loop stops and random stays zero,
    // giving a tag of the process ID followed by 00000000.
    while (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        if (errno != EINTR)
            break;
    }
    char tag[32];
    // Process 1234 with random 0xab gives "1234-000000ab".
    std::snprintf(tag, sizeof tag, "%ld-%08x", static_cast<long>(::getpid()), random);
    return tag;
}

bool nameExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool startsLikeProgram(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char head[4] = {};
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    const bool elf =
        n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    // A "#!" interpreter line needs only two bytes, so a two- or three-byte file can still count.
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script;
}

} // namespace kelo::platform
