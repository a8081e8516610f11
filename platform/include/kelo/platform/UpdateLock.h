#pragma once

#include <memory>
#include <string>

namespace kelo::platform {

class UpdateLock;

//! The outcome of UpdateLock::tryAcquire().
struct UpdateLockAttempt {
    std::unique_ptr<UpdateLock> lock; //!< the held lock, or null
    //! With no lock: true when another process holds it, which ends in time; false when it
    //! cannot be had at all (another user's lock file, a link or no regular file in its place,
    //! or it cannot be made).
    bool busy = false;
};

//! The lock that lets one update at a time touch an installation folder. It is the file
//! "mftapply.lock" in that folder, which belongs to its user and only that user may open (0600
//! on POSIX), so another user can neither hold it nor plant it; the operating system frees it
//! when its holder ends, however it ends (on POSIX an flock(), which a started program does
//! not inherit).
class UpdateLock {
public:
    virtual ~UpdateLock() = default;

    //! Takes the lock of \p installFolder (with its final separator) without waiting.
    static UpdateLockAttempt tryAcquire(const std::string& installFolder);

    //! \return the lock file's name in the installation folder.
    static const char* fileName();
};

} // namespace kelo::platform
