#pragma once

#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelo::test {

//! Environment variables to set or override, by name.
using Environment = std::map<std::string, std::string>;

struct ChildProcessOptions {
    std::vector<std::string> arguments{};      //!< without the program name
    std::filesystem::path workingFolder{};     //!< empty: the caller's
    Environment environment{};                 //!< set on top of the caller's environment
    std::vector<std::string> unsetVariables{}; //!< removed from the caller's environment
    std::filesystem::path stdoutFile{};        //!< empty: a file in a private temporary folder
    std::filesystem::path stderrFile{};        //!< empty: a file in a private temporary folder
};

//! A program started by a test, in its own process group, with standard input from /dev/null
//! and standard output and error going to files. The destructor kills the whole group and
//! reaps the program, so no test leaves a process behind.
class ChildProcess {
public:
    //! Starts `program` (a path, or a name looked up in $PATH).
    //! \throw std::runtime_error when the program is missing or cannot be started.
    explicit ChildProcess(const std::filesystem::path& program, ChildProcessOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    //! \return Whether the program has not ended yet.
    bool isRunning();

    //! Waits at most `timeoutMs` for the program to end.
    //! \return Its exit code, 128 + the signal number when a signal ended it (as shells report
    //! it), or nothing when it is still running.
    std::optional<int> waitForExit(int timeoutMs);

    //! \return The signal that ended the program, if one did.
    std::optional<int> exitSignal() const { return signal_; }

    //! \return The program's peak resident memory in KiB, once it has ended and been reaped.
    std::optional<long> peakKilobytes() const { return peakKilobytes_; }

    //! Kills the program's process group with SIGKILL and reaps the program.
    void kill();

    //! Sends SIGTERM to the process group, waits at most `timeoutMs`, then kills it.
    //! \return The exit status as waitForExit() gives it.
    std::optional<int> terminate(int timeoutMs);

    const std::filesystem::path& stdoutFile() const { return stdoutFile_; }
    const std::filesystem::path& stderrFile() const { return stderrFile_; }

    //! \return What the program has written to standard output/error so far.
    std::string standardOutput() const;
    std::string standardError() const;

    struct Result {
        std::optional<int> exitCode; //!< nothing when the program was killed at the time limit
        std::string standardOutput;
        std::string standardError;
    };

    //! Runs a program to its end, killing it after `timeoutMs`.
    //! \throw std::runtime_error when it cannot be started.
    static Result run(const std::filesystem::path& program, ChildProcessOptions options,
                      int timeoutMs);

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    bool exited_ = false;
    std::optional<int> status_;
    std::optional<int> signal_;
    std::optional<long> peakKilobytes_;
    std::optional<TempFolder> outputFolder_;
    std::filesystem::path stdoutFile_;
    std::filesystem::path stderrFile_;
};

} // namespace kelo::test
