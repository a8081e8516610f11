/*
 * Runs a program under time, CPU, memory and output bounds and reports how it ended. After the
 * fork, the child in execChild starts its own process group, rewires its standard streams, closes
 * inherited descriptors, sets limits and execs. The parent reads the pipe until end of file, the
 * deadline or the output bound, waits for the child up to the same deadline, then kills the whole
 * group.
 */
#include "LimitedChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelo::collector {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void execChild(const std::vector<std::string>& arguments, const ChildLimits& limits,
                            int outputFd) {
    // Makes the child the leader of a new group named by its pid, which the parent's kill(-pid)
    // relies on.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0) {
        // Any failure before exec ends with 127, which the parent sees as an ordinary exit with
        // that code.
        _exit(127);
    }
    // Nothing of the processor's (its database connection above all) reaches the program.
    close_range(3, ~0U, 0);
    if (limits.cpuSeconds > 0) {
        // Under RLIMIT_CPU the soft limit sends SIGXCPU at the given seconds, and the hard limit
        // one second later ends the process with SIGKILL.
        const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (limits.addressSpaceBytes > 0) {
        const rlimit memory{limits.addressSpaceBytes, limits.addressSpaceBytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero so that a passed deadline makes poll return at once, which then counts as a
    // timeout.
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

std::string ChildOutcome::describe() const {
    switch (end) {
    case End::Exited:
        return "the signature program ended with " + std::to_string(exitCode);
    case End::Signalled:
        return std::string("the signature program was ended by signal ") + std::to_string(signal) +
               " (" + strsignal(signal) + ")";
    case End::TimedOut:
        return "the signature program ran past its time limit";
    case End::OutputTooLong:
        return "the signature program wrote more than its output limit";
    case End::NotStarted:
        break;
    }
    return "the signature program could not be started";
}

ChildOutcome runLimited(const std::vector<std::string>& arguments, const ChildLimits& limits) {
    ChildOutcome outcome;
    if (arguments.empty()) {
        return outcome;
    }
    int pipeFds[2];
    // O_CLOEXEC keeps these descriptors out of exec'd programs; in the child, dup2 gives standard
    // output a copy without the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return outcome;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return outcome;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        execChild(arguments, limits, pipeFds[1]);
    }
    // Also here, so that a kill of the group cannot come before the child made it.
    setpgid(pid, pid);
    // The parent drops its write end so that read sees end of file once the child and its
    // descendants close theirs.
    close(pipeFds[1]);

    const Clock::time_point deadline = Clock::now() + limits.wallClock;
    bool timedOut = false;
    bool tooLong = false;
    for (;;) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[8192];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Example: with the default 1 MiB bound, 1,048,000 bytes held plus 8,192 more read exceed
        // 1,048,576, so the chunk is dropped and the child is killed.
        if (outcome.output.size() + static_cast<std::size_t>(count) > limits.maxOutputBytes) {
            tooLong = true;
            break;
        }
        outcome.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);

    // Output closed: the program still gets until the deadline to end.
    int status = 0;
    pid_t reaped = 0;
    // Polled every 5 ms because waitpid itself has no timeout.
    while (!timedOut && !tooLong && (reaped = waitpid(pid, &status, WNOHANG)) == 0) {
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (timedOut || tooLong) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.end = timedOut ? ChildOutcome::End::TimedOut : ChildOutcome::End::OutputTooLong;
        return outcome;
    }
    // Whatever the program left running in its group goes with it.
    kill(-pid, SIGKILL);
    if (WIFEXITED(status)) {
        outcome.end = ChildOutcome::End::Exited;
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.end = ChildOutcome::End::Signalled;
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

} // namespace kelo::collector
