#include "UpdateLockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

std::unique_ptr<UpdateLock> holdLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return nullptr;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockUpdateLock>(fd);
}

} // namespace kelo::platform::detail
