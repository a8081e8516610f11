#pragma once

#include <string>

namespace kelo::platform {

//! What the crash handler needs, all of it prepared before any crash.
struct CrashHandlerSetup {
    std::string dumpFolder;     //!< a crash's minidump goes here as <yyyyMMdd-HHmmss>.dat (UTC)
    std::string reporterPath;   //!< started with no arguments once the dump is written
    std::string productVersion; //!< "a,b,c,d": the main program's version in the dump
    int exitCode = 3;           //!< the process ends with it after a crash
};

//! Installs a process-wide handler for crashes (a bad memory access, an illegal
//! instruction, abort): it writes a minidump of the crash (system, exception with the
//! crashing thread's registers, loaded modules with build ids, the crashing thread's stack),
//! starts the reporter detached, and ends the process with the setup's exit code.
//! On POSIX the handler uses async-signal-safe calls only and runs on a stack of its own;
//! the module list is the one loaded when this is called. On Windows the dump comes from
//! MiniDumpWriteDump. \return false when no handler could be installed.
bool installCrashHandler(const CrashHandlerSetup& setup);

} // namespace kelo::platform
