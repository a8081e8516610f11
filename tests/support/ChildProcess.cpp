/*
 * Starts a program for tests with posix_spawn and tracks it until it is reaped. The constructor
 * resolves the executable and feeds standard input from /dev/null. Standard output and error go to
 * files, in a scratch folder when none are given. The child gets its own process group, default
 * signal handling and an empty mask. reap is the one place that collects the exit status, and
 * isRunning, waitForExit, kill and terminate all go through it, returning at once after it has
 * succeeded. Output is read back from the files on request.
 */
#include "kelo/test/ChildProcess.h"

#include "kelo/test/Executable.h"
#include "kelo/test/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelo::test {

namespace {

// Keeps inherited variables unless unset or overridden, then appends the overrides. Example: PATH
// set in the options appears once, with the option's value.
std::vector<std::string> childEnvironment(const ChildProcessOptions& options) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        const bool unset = std::find(options.unsetVariables.begin(), options.unsetVariables.end(),
                                     name) != options.unsetVariables.end();
        if (!unset && options.environment.count(name) == 0) {
            result.push_back(variable);
        }
    }
    for (const auto& [name, value] : options.environment) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers point into the strings, so the strings must stay alive and unchanged until
// posix_spawn returns; the trailing null ends the list as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// The posix_spawn family returns an error number instead of setting errno, hence strerror of the
// returned value.
void check(int error, const char* what) {
    if (error != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
    }
}

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
        check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Copying is deleted so each set of objects is destroyed exactly once.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

// Throws if the program cannot be found or spawned; on success pid_ holds the child's id.
ChildProcess::ChildProcess(const std::filesystem::path& program, ChildProcessOptions options) {
    // Absolute, since a relative path would otherwise be taken from the new working folder.
    std::filesystem::path executable = findExecutable(program.string());
    if (!executable.empty()) {
        executable = std::filesystem::absolute(executable);
    } else {
        throw std::runtime_error("cannot start " + program.string() + ": no such executable file");
    }
    // The scratch folder is created only when at least one output file was left unset.
    if (options.stdoutFile.empty() || options.stderrFile.empty()) {
        outputFolder_.emplace("kelo-child");
    }
    stdoutFile_ =
        options.stdoutFile.empty() ? outputFolder_->path() / "stdout.txt" : options.stdoutFile;
    stderrFile_ =
        options.stderrFile.empty() ? outputFolder_->path() / "stderr.txt" : options.stderrFile;

    SpawnSetup setup;
    // File actions run in order in the child, so these opens resolve relative output paths from
    // the parent's folder before the change of working folder below.
    check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions_addopen");
    // Truncation makes each file hold only this run's output.
    check(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, stdoutFile_.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "posix_spawn_file_actions_addopen");
    check(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, stderrFile_.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "posix_spawn_file_actions_addopen");
    if (!options.workingFolder.empty()) {
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str()),
              "posix_spawn_file_actions_addchdir_np");
    }
    // Its own process group, so kill() reaches whatever it started in the same group; signal
    // dispositions and mask as a fresh program expects them, whatever the test runner set.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM}) {
        sigaddset(&defaults, signal);
    }
    sigset_t noMask;
    sigemptyset(&noMask);
    check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP |
                                                          POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETSIGMASK),
          "posix_spawnattr_setflags");
    // Group 0 makes a new group whose id is the child's pid, which is what killpg(pid_) targets.
    check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
    check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults),
          "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setsigmask(&setup.attributes, &noMask), "posix_spawnattr_setsigmask");

    // argv[0] is the name as given, not the resolved path.
    std::vector<std::string> argumentStrings{program.string()};
    argumentStrings.insert(argumentStrings.end(), options.arguments.begin(),
                           options.arguments.end());
    std::vector<std::string> environmentStrings = childEnvironment(options);
    std::vector<char*> argv = pointers(argumentStrings);
    std::vector<char*> envp = pointers(environmentStrings);

    const int error = posix_spawn(&pid_, executable.c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), envp.data());
    if (error != 0) {
        // -1 marks that there is no child to signal or wait for.
        pid_ = -1;
        throw std::runtime_error("cannot start " + executable.string() + " (working folder \"" +
                                 options.workingFolder.string() + "\", output to " +
                                 stdoutFile_.string() + " and " + stderrFile_.string() +
                                 "): " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill();
    }
}

// Retries waits interrupted by signals. A non-blocking wait that returns 0 means the child still
// runs. Records peak resident size and the exit code, or 128 plus the signal number: a SIGKILL
// gives 137.
bool ChildProcess::reap(bool block) {
    if (exited_) {
        return true;
    }
    int status = 0;
    rusage usage{};
    pid_t result;
    do {
        result = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return false;
    }
    exited_ = true;
    if (result < 0) {
        // Reaped elsewhere: the code is lost, but the program has ended.
        return true;
    }
    peakKilobytes_ = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
        status_ = 128 + *signal_;
    }
    return true;
}

// Non-blocking: also reaps the child if it has just ended.
bool ChildProcess::isRunning() {
    return !reap(false);
}

// Polls every 10 ms until the deadline; a timeout of 0 still checks once. After a lost code the
// result holds no value.
std::optional<int> ChildProcess::waitForExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// If the child already exited, reap returns at once after the group is signalled.
void ChildProcess::kill() {
    // The group may outlive its leader (a server's workers), so it is signalled either way.
    ::killpg(pid_, SIGKILL);
    reap(true);
}

// SIGTERM first, then SIGKILL for anything still in the group. Returns the code seen while
// waiting, or the one recorded after the kill, such as 137.
std::optional<int> ChildProcess::terminate(int timeoutMs) {
    if (!exited_) {
        ::killpg(pid_, SIGTERM);
    }
    std::optional<int> status = waitForExit(timeoutMs);
    kill();
    return status ? status : status_;
}

std::string ChildProcess::standardOutput() const {
    return readFile(stdoutFile_);
}

std::string ChildProcess::standardError() const {
    return readFile(stderrFile_);
}

// On timeout the child is killed and exitCode stays empty, but the output written so far is still
// returned.
ChildProcess::Result ChildProcess::run(const std::filesystem::path& program,
                                       ChildProcessOptions options, int timeoutMs) {
    ChildProcess process(program, std::move(options));
    Result result;
    result.exitCode = process.waitForExit(timeoutMs);
    if (!result.exitCode) {
        process.kill();
    }
    result.standardOutput = process.standardOutput();
    result.standardError = process.standardError();
    return result;
}

} // namespace kelo::test
