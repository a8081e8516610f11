#include "kelo/platform/RunningMark.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform {

namespace {

// The folder of the per-user lock files: the session's runtime folder, or else a
// private folder of this user in the temp folder.
std::string markFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode))
        return runtime;

    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    const std::string folder = base + "/kelo-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // Somebody else's folder or a link there must not decide about our marks.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

std::string markFile(const std::string& name) {
    const std::string folder = markFolder();
    if (folder.empty() || name.empty())
        return {};
    std::string fileName = name;
    for (char& c : fileName) {
        if (c == '/')
            c = '_';
    }
    return folder + "/" + fileName + ".lock";
}

// Opened without blocking on a FIFO and kept only when it is a regular file.
int openMarkFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An open-file-description lock over the whole file: the kernel drops it when the last
// descriptor of the opening closes, however the holder ends, and it can be tested
// without being taken.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

class LockMark final : public RunningMark {
public:
    explicit LockMark(int fd) : fd_(fd) {}
    ~LockMark() override { ::close(fd_); } // closing drops the lock
    LockMark(const LockMark&) = delete;
    LockMark& operator=(const LockMark&) = delete;

private:
    int fd_;
};

} // namespace

std::unique_ptr<RunningMark> RunningMark::acquire(const std::string& name) {
    const std::string path = markFile(name);
    if (path.empty())
        return nullptr;
    const int fd = openMarkFile(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return nullptr;
    struct flock lock = wholeFile(F_WRLCK);
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LockMark>(fd);
}

bool RunningMark::isHeldElsewhere(const std::string& name) {
    // Only tests the lock: a holder starting at this very moment never finds it taken,
    // and a missing mark file is not created.
    const std::string path = markFile(name);
    if (path.empty())
        return false;
    const int fd = openMarkFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace kelo::platform
