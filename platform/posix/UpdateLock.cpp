#include "UpdateLockFile.h"

#include "kelo/platform/FileOperations.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform::detail {

namespace {

class FlockUpdateLock final : public UpdateLock {
public:
    explicit FlockUpdateLock(int fd) : fd_(fd) {}
    ~FlockUpdateLock() override { ::close(fd_); } // closing drops the lock
    FlockUpdateLock(const FlockUpdateLock&) = delete;
    FlockUpdateLock& operator=(const FlockUpdateLock&) = delete;

private:
    int fd_;
};

// Only the user's own private regular file serves: flock() works on a descriptor opened for
// reading, so a lock file that another user may open lets them hold it.
bool isOwnPrivateFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

bool isOwnFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

int openLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

// A lock file of ours that others may open (an earlier release made it 0644) is replaced by a
// private one: whoever opened the old one holds only that.
int replaceByPrivateFile(const std::string& path) {
    const std::string fresh = path + "-" + uniqueRunTag();
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (!isOwnPrivateFile(fd) || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return -1;
    }
    return fd;
}

} // namespace

UpdateLockAttempt holdLockFile(const std::string& path) {
    int fd = openLockFile(path);
    if (fd < 0)
        return {};
    if (!isOwnPrivateFile(fd)) {
        const bool own = isOwnFile(fd);
        ::close(fd);
        if (!own)
            return {};
        fd = replaceByPrivateFile(path);
        if (fd < 0)
            return {};
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return {nullptr, busy ? UpdateLockRefusal::Busy : UpdateLockRefusal::Unusable};
    }
    return {std::make_unique<FlockUpdateLock>(fd), UpdateLockRefusal::None};
}

FolderAccess installationFolderAccess(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderAccess::Unknown;
    // What this user may do, as the kernel decides it for this process.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM || errno == EROFS ? FolderAccess::ReadOnly
                                                                   : FolderAccess::Unknown;
    // The owner may change the mode at will; root may do anything anyway.
    const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
    return trustedOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? FolderAccess::Private
                                                                     : FolderAccess::OpenToOthers;
}

std::string folderIdentity(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
}

} // namespace kelo::platform::detail
