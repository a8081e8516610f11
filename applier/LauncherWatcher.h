#pragma once

#include <atomic>

namespace kelo::platform {
class Clock;
class ProcessList;
} // namespace kelo::platform

namespace kelo::applier {

inline constexpr char kLauncherExeName[] = "StartKelo.exe";
//! About 30 s in all, as before, but the end of the launcher is seen within a tenth of a
//! second: the user waits for the restarted launcher.
inline constexpr int kLauncherChecks = 300;
inline constexpr int kLauncherCheckPauseMs = 100;

//! The watcher thread's routine: checks the process list for the launcher up to
//! kLauncherChecks times, pausing kLauncherCheckPauseMs after each check that still finds it.
//! Sets \p launcherGone to 1 and returns as soon as a check finds no launcher; returns
//! without setting it when every check found one.
void waitForLauncherExit(std::atomic<int>& launcherGone, const platform::ProcessList& processes,
                         const platform::Clock& clock);

//! Runs waitForLauncherExit() on a watcher thread and waits for it.
//! \return true when the launcher has ended (the flag is set: that wins over the thread's
//! end); false when it was still running after every check or the thread could not start.
bool launcherHasEnded(const platform::ProcessList& processes, const platform::Clock& clock);

} // namespace kelo::applier
