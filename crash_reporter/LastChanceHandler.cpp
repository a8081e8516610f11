#include "LastChanceHandler.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <initializer_list>

namespace kelo::crash {
namespace {

// Only async-signal-safe steps: the state that crashed cannot be trusted to run exit
// handlers, and another thread may hold any lock.
extern "C" void endOnFatalSignal(int) {
    std::_Exit(1);
}

[[noreturn]] void endOnUncaughtException() {
    std::_Exit(1);
}

} // namespace

void InstallLastChanceHandler() {
    std::set_terminate(&endOnUncaughtException);
    for (const int signal : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) {
        std::signal(signal, &endOnFatalSignal);
    }
}

} // namespace kelo::crash
