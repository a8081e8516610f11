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

TEST_P(LauncherWatcherTest, WaitsAtMostTenChecksThreeSecondsApart) {
    const WatchCase& c = GetParam();
    ScriptedProcessList processes(c.runningChecks);
    InstantClock clock;
    EXPECT_EQ(kelo::applier::launcherHasEnded(processes, clock), c.ended);
    EXPECT_EQ(clock.pauses(), std::vector<int>(c.pauses, 3000));
    EXPECT_EQ(processes.checks(), std::min(c.runningChecks + 1, 10));
}

// Nine checks see the launcher, the tenth and last one does not: the watcher sets the flag and
// its thread ends at once, and the set flag wins over the ended thread.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherWatcherTest,
                         ::testing::Values(WatchCase{0, true, 0}, WatchCase{1, true, 1},
                                           WatchCase{9, true, 9}, WatchCase{10, false, 10},
                                           WatchCase{1000, false, 10}));

TEST(WaitForLauncherExitTest, SetsTheFlagOnlyWhenTheLauncherIsGone) {
    InstantClock clock;
    std::atomic<int> gone{0};
    kelo::applier::waitForLauncherExit(gone, ScriptedProcessList(10), clock);
    EXPECT_EQ(gone.load(), 0);
    kelo::applier::waitForLauncherExit(gone, ScriptedProcessList(3), clock);
    EXPECT_EQ(gone.load(), 1);
}

} // namespace
