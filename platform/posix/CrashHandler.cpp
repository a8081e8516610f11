#include "kelo/platform/CrashHandler.h"

#include "LinuxMinidump.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelo::platform {

namespace crash_handler {

namespace {

// Everything the handler touches is made at install time; it only fills in the time.
struct Prepared {
    PreparedDump dump;
    std::string folder;
    std::string dumpPath; // folder/yyyyMMdd-HHmmss.dat, the name rewritten at the crash
    std::string reporter;
    int exitCode = 3;
};

Prepared* prepared = nullptr;
std::atomic<bool> handling{false};
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// The handler's own stack, so that a stack overflow can still be reported.
alignas(16) char handlerStack[128 * 1024];

constexpr char nameTemplate[] = "/yyyyMMdd-HHmmss.dat";

void say(const char* text) {
    while (::write(2, text, std::strlen(text)) < 0 && errno == EINTR) {
    }
}

void putDigits(char* at, long value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
}

// The dump's name from the UTC time, without the C library's time conversions.
void nameDump(char* name, std::time_t seconds) {
    const long days = static_cast<long>(seconds / 86400);
    const long secondOfDay = static_cast<long>(seconds % 86400);
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long z = days + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long dayOfEra = z - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    putDigits(name + 1, year, 4);
    putDigits(name + 5, month, 2);
    putDigits(name + 7, day, 2);
    putDigits(name + 10, secondOfDay / 3600, 2);
    putDigits(name + 12, secondOfDay / 60 % 60, 2);
    putDigits(name + 14, secondOfDay % 60, 2);
}

// Starts the reporter detached (a session of its own, not our child), as startProgram
// does, with async-signal-safe calls only.
void startReporter() {
    const pid_t middle = ::_Fork();
    if (middle == 0) {
        ::setsid();
        if (::_Fork() == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
            char* const argv[] = {prepared->reporter.data(), nullptr};
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void onCrash(int, siginfo_t* info, void* context) {
    if (handling.exchange(true))
        ::_exit(prepared->exitCode);
    ::mkdir(prepared->folder.c_str(), 0700);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    nameDump(prepared->dumpPath.data() + prepared->folder.size(), now.tv_sec);
    const int fd =
        ::open(prepared->dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeMinidump(fd, prepared->dump, *info, *static_cast<ucontext_t*>(context)))
        say("crash: cannot write the crash dump\n");
    if (fd >= 0)
        ::close(fd);
    startReporter();
    ::_exit(prepared->exitCode);
}

} // namespace

} // namespace crash_handler

bool installCrashHandler(const CrashHandlerSetup& setup) {
#if defined(__x86_64__)
    using namespace crash_handler;
    if (prepared != nullptr || setup.dumpFolder.empty() || setup.reporterPath.empty())
        return false;
    prepared = new Prepared{prepareDump(setup.productVersion), setup.dumpFolder,
                            setup.dumpFolder + nameTemplate, setup.reporterPath, setup.exitCode};

    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
#else
    // The dump holds x86-64 registers; other processors keep the default crash.
    (void)setup;
    return false;
#endif
}

} // namespace kelo::platform
