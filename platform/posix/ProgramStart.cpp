#include "kelo/platform/ProgramStart.h"

#include "InheritedFds.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelo::platform {

namespace {

[[noreturn]] void execInChild(const char* file, const char* folder, int reportFd) {
    int error = 0;
    if (folder != nullptr && ::chdir(folder) != 0) {
        error = errno;
    } else {
        // The program starts afresh: default signal handling, nothing blocked.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        detail::markInheritedFdsCloseOnExec(); // the report pipe is close-on-exec already
        char* const argv[] = {const_cast<char*>(file), nullptr};
        ::execv(file, argv);
        error = errno;
    }
    // The pipe reports why the start failed; success closes it through exec.
    while (::write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

} // namespace

bool startProgram(const std::string& file, const std::string& workingFolder) {
    if (file.empty())
        return false;
    // Resolved before forking: the child runs on its own.
    const std::string path =
        (!workingFolder.empty() && file.front() != '/') ? workingFolder + "/" + file : file;
    const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    // Double fork: the intermediate child ends at once and is reaped here, so the
    // program belongs to no one and leaves no zombie behind in the caller.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0)
            execInChild(path.c_str(), folder, report[1]);
        if (program < 0) {
            const int error = errno;
            while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
            }
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return n == 0;
}

} // namespace kelo::platform
