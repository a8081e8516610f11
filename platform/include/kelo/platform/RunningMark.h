#pragma once

#include <memory>
#include <string>

namespace kelo::platform {

//! A system-wide, per-user mark that a program is running. The operating system
//! drops it when its holder ends, however it ends.
//! On POSIX the mark is an open-file-description lock (F_OFD_SETLK) on the file
//! "<name>.lock" in $XDG_RUNTIME_DIR, or, without one, in a private folder "kelo-<uid>"
//! of the temp folder that must belong to the user.
class RunningMark {
public:
    virtual ~RunningMark() = default;

    //! Takes the mark called \p name. \return the held mark, or null when another
    //! process holds it already (or it cannot be created).
    static std::unique_ptr<RunningMark> acquire(const std::string& name);

    //! \return true when another process holds the mark \p name right now. The probe
    //! only tests the mark: it never takes it, not even for a moment, and creates nothing.
    static bool isHeldElsewhere(const std::string& name);
};

} // namespace kelo::platform
