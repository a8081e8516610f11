#include "kelo/platform/RunningMark.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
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

int openMarkFile(const std::string& name) {
    const std::string path = markFile(name);
    if (path.empty())
        return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

int tryLock(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

class FlockMark final : public RunningMark {
public:
    explicit FlockMark(int fd) : fd_(fd) {}
    ~FlockMark() override { ::close(fd_); } // closing drops the lock
    FlockMark(const FlockMark&) = delete;
    FlockMark& operator=(const FlockMark&) = delete;

private:
    int fd_;
};

} // namespace

std::unique_ptr<RunningMark> RunningMark::acquire(const std::string& name) {
    const int fd = openMarkFile(name);
    if (fd < 0)
        return nullptr;
    if (tryLock(fd) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockMark>(fd);
}

bool RunningMark::isHeldElsewhere(const std::string& name) {
    const int fd = openMarkFile(name);
    if (fd < 0)
        return false;
    const int error = tryLock(fd);
    ::close(fd); // releases the probe's own lock at once
    return error == EWOULDBLOCK;
}

} // namespace kelo::platform
