#include "LauncherWatcher.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ProcessList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Shows the launcher for the first `runningChecks` looks at the process list.
class FakeProcessList : public kelo::platform::ProcessList {
public:
    explicit FakeProcessList(int runningChecks) : runningChecks_(runningChecks) {}
    std::vector<std::string> executableNames() const override {
        const int check = checks_++;
        if (check < runningChecks_)
            return {"bash", "startkelo.EXE"};
        return {"bash", "StartKelo.exe.old", "KeloTalk.exe"};
    }
    int checks() const { return checks_; }

private:
    int runningChecks_;
    mutable std::atomic<int> checks_{0};
};

class FakeClock : public kelo::platform::Clock {
public:
    std::int64_t nowSeconds() const override { return 0; }
    void sleepMs(int milliseconds) const override {
        std::lock_guard lock(mutex_);
        pauses_.push_back(milliseconds);
    }
    std::vector<int> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<int> pauses_;
};

struct WatchCase {
    int runningChecks;
    bool ended;
    int pauses;
};

class LauncherWatcherTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(LauncherWatcherTest, WaitsAtMostTenChecksThreeSecondsApart) {
    const WatchCase& c = GetParam();
    FakeProcessList processes(c.runningChecks);
    FakeClock clock;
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
    FakeClock clock;
    std::atomic<int> gone{0};
    kelo::applier::waitForLauncherExit(gone, FakeProcessList(10), clock);
    EXPECT_EQ(gone.load(), 0);
    kelo::applier::waitForLauncherExit(gone, FakeProcessList(3), clock);
    EXPECT_EQ(gone.load(), 1);
}

} // namespace
