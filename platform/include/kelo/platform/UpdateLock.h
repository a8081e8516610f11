#pragma once

#include <memory>
#include <string>

namespace kelo::platform {

class RunningMark;
class UpdateLock;

//! Why UpdateLock::tryAcquire() gave no lock.
enum class UpdateLockRefusal {
    None,               //!< the lock is held
    Busy,               //!< another process of this user holds it, which ends in time
    ReadOnlyFolder,     //!< the user may not write the installation folder (an administrator's
                        //!< or a package's installation)
    FolderOpenToOthers, //!< other users may write the installation folder, or it is another
                        //!< user's: files planted there would run as this user
    Unusable,           //!< the lock file is another user's, a link or no regular file, or it
                        //!< cannot be made for another reason
};

//! The outcome of UpdateLock::tryAcquire().
struct UpdateLockAttempt {
    std::unique_ptr<UpdateLock> lock; //!< the held lock, or null
    UpdateLockRefusal refusal = UpdateLockRefusal::Unusable;

    //! \return true when another process of this user holds the lock.
    bool busy() const { return refusal == UpdateLockRefusal::Busy; }
};

//! The lock that lets one update at a time touch an installation folder. It is the file
//! "mftapply.lock" in that folder, which belongs to its user and only that user may open (0600
//! on POSIX), so another user can neither hold it nor plant it; the operating system frees it
//! when its holder ends, however it ends (on POSIX an flock(), which a started program does
//! not inherit). It is only taken in a folder the user may write and no other user may: on
//! POSIX the folder's owner is the user or root and its mode lets neither group nor others
//! write; on Windows its owner and every entry of its DACL that grants writing name the user,
//! SYSTEM, Administrators or the system's installer service.
class UpdateLock {
public:
    virtual ~UpdateLock() = default;

    //! Takes the lock of \p installFolder (with its final separator) without waiting.
    static UpdateLockAttempt tryAcquire(const std::string& installFolder);

    //! \return true when the user may not write \p installFolder (with its final separator),
    //! as tryAcquire() decides it: an administrator's or a package's installation.
    static bool isReadOnlyFolder(const std::string& installFolder);

    //! \return the lock file's name in the installation folder.
    static const char* fileName();

    //! Marks, for this user's programs, that an applier is about to change or is changing the
    //! files of \p installFolder, until the returned mark goes (or its holder ends).
    //! \return the mark, or null when it cannot be made.
    static std::unique_ptr<RunningMark> markApplying(const std::string& installFolder);

    //! \return true when another process marks \p installFolder as being changed by an applier.
    static bool isApplying(const std::string& installFolder);
};

} // namespace kelo::platform
