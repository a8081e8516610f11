#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kelo::collector {

//! Bounds for a program that reads untrusted input.
struct ChildLimits {
    std::chrono::milliseconds wallClock{30000}; //!< killed when still running after this
    unsigned cpuSeconds = 30;                   //!< RLIMIT_CPU
    std::size_t addressSpaceBytes = 0;          //!< RLIMIT_AS; 0: no bound
    std::size_t maxOutputBytes = 1 << 20;       //!< killed when it writes more to stdout
};

//! How a limited program ended.
struct ChildOutcome {
    enum class End { Exited, Signalled, TimedOut, OutputTooLong, NotStarted };
    End end = End::NotStarted;
    int exitCode = -1; //!< for Exited
    int signal = 0;    //!< for Signalled
    std::string output{};

    //! \return a short English description of the end, for logs and the database.
    std::string describe() const;
};

//! Runs \p arguments[0] with the rest as its arguments, in a process group of its own, with
//! standard input and error on /dev/null, standard output collected, and \p limits applied.
//! The caller is never harmed by what the program does: it is killed with its group at the
//! wall-clock limit and reaped before this returns.
ChildOutcome runLimited(const std::vector<std::string>& arguments, const ChildLimits& limits);

} // namespace kelo::collector
