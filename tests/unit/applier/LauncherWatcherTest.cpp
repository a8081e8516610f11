#include "LauncherWatcher.h"
#include "ApplierDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

using kelo::applier::test::InstantClock;
using kelo::applier::test::ScriptedProcessList;

namespace {

struct WatchCase {
    int runningChecks;
    bool ended;
    int pauses;
};

class LauncherWatcherTest : public ::testing::TestWithParam<WatchCase> {};

using kelo::applier::kLauncherCheckPauseMs;
using kelo::applier::kLauncherChecks;

TEST_P(LauncherWatcherTest, WaitsAboutThirtySecondsInShortPauses) {
    const WatchCase& c = GetParam();
    ScriptedProcessList processes(c.runningChecks);
    InstantClock clock;
    EXPECT_EQ(kelo::applier::launcherHasEnded(processes, clock), c.ended);
    EXPECT_EQ(clock.pauses(), std::vector<int>(c.pauses, kLauncherCheckPauseMs));
    EXPECT_EQ(processes.checks(), std::min(c.runningChecks + 1, kLauncherChecks));
}

// All checks but the last see the launcher, the last one does not: the watcher sets the flag
// and its thread ends at once, and the set flag wins over the ended thread.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherWatcherTest,
                         ::testing::Values(WatchCase{0, true, 0}, WatchCase{1, true, 1},
                                           WatchCase{kLauncherChecks - 1, true,
                                                     kLauncherChecks - 1},
                                           WatchCase{kLauncherChecks, false, kLauncherChecks},
                                           WatchCase{100000, false, kLauncherChecks}));

TEST(WaitForLauncherExitTest, SetsTheFlagOnlyWhenTheLauncherIsGone) {
    InstantClock clock;
    std::atomic<int> gone{0};
    kelo::applier::waitForLauncherExit(gone, ScriptedProcessList(kLauncherChecks), clock);
    EXPECT_EQ(gone.load(), 0);
    kelo::applier::waitForLauncherExit(gone, ScriptedProcessList(3), clock);
    EXPECT_EQ(gone.load(), 1);
}

} // namespace
