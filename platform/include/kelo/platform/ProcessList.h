#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kelo::platform {

//! The list of running processes, replaceable in tests.
class ProcessList {
public:
    virtual ~ProcessList() = default;

    //! \return the executable file name (no folder) of every running process.
    virtual std::vector<std::string> executableNames() const = 0;

    //! \return true when a running process has the executable file name \p name,
    //! compared ignoring case.
    bool isRunning(const std::string& name) const;

    //! \return the list of the calling user's processes on this machine: another user's
    //! program of the same name is none of ours (it must not hold up an update).
    static std::unique_ptr<ProcessList> ofThisUser();
};

} // namespace kelo::platform
