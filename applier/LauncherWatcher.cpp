/*
 * Waits for the launcher process to leave the process list by polling it on a separate thread.
 * launcherHasEnded starts waitForLauncherExit, joins it, and then reads the atomic flag the
 * routine sets.
 */
#include "LauncherWatcher.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ProcessList.h"

#include <system_error>
#include <thread>

namespace kelo::applier {

void waitForLauncherExit(std::atomic<int>& launcherGone, const platform::ProcessList& processes,
                         const platform::Clock& clock) {
    // 300 checks with 100 ms pauses give about 30 s at most.
    for (int checks = 0; checks < kLauncherChecks; ++checks) {
        if (!processes.isRunning(kLauncherExeName)) {
            launcherGone.store(1);
            return;
        }
        clock.sleepMs(kLauncherCheckPauseMs);
    }
}

bool launcherHasEnded(const platform::ProcessList& processes, const platform::Clock& clock) {
    std::atomic<int> launcherGone{0};
    try {
        std::thread watcher(waitForLauncherExit, std::ref(launcherGone), std::cref(processes),
                            std::cref(clock));
        watcher.join();
    } catch (const std::system_error&) {
        return false;
    }
    // The flag is read after the thread has ended, so a set flag always wins.
    return launcherGone.load() == 1;
}

} // namespace kelo::applier
