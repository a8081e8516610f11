#pragma once

#include <memory>
#include <string>

namespace kelo::platform {

//! The lock that lets one update at a time touch an installation folder. It is the file
//! "mftapply.lock" in that folder; the operating system frees it when its holder ends,
//! however it ends (on POSIX an flock(), which a started program does not inherit).
class UpdateLock {
public:
    virtual ~UpdateLock() = default;

    //! Takes the lock of \p installFolder (with its final separator) without waiting.
    //! \return the held lock, or null when another process holds it (or it cannot be made).
    static std::unique_ptr<UpdateLock> tryAcquire(const std::string& installFolder);

    //! \return the lock file's name in the installation folder.
    static const char* fileName();
};

} // namespace kelo::platform
