/*
 * Tests RunningMark, a named mark that one process holds at a time. acquire returns a holder, or
 * nullptr when the mark is taken, while isHeldElsewhere only probes. holdMarkInChild starts the
 * test child with the mark name in its environment and reads back its report, "held" or "busy",
 * from a ready file. The child then sleeps, so the parent can probe while it holds the mark. Mark
 * names include this process's id, so concurrent test runs do not share a mark.
 */
#include "kelo/platform/RunningMark.h"
#include "PlatformTestChild.h"
#include "kelo/test/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace kelo::platform;
using namespace kelo::platform_test;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;
using kelo::test::TempFolder;

namespace {

struct MarkHolder {
    std::unique_ptr<ChildProcess> process;
    std::string state; // "held" or "busy"
};

// The ready file is removed first, so waitForFile cannot return a report from an earlier child.
// The child sleeps 60000 ms so it keeps the mark for the rest of the test.
MarkHolder holdMarkInChild(const std::string& name, const TempFolder& folder,
                           std::vector<std::string> unset = {}) {
    const auto ready = folder.path() / ("ready-" + name);
    std::filesystem::remove(ready);
    ChildProcessOptions options;
    options.environment = {{"KELO_CHILD_MARK", name},
                           {"KELO_CHILD_READY", ready.string()},
                           {"KELO_CHILD_SLEEP_MS", "60000"}};
    // Variables named in unset are removed from the child's environment.
    options.unsetVariables = std::move(unset);
    MarkHolder holder;
    holder.process = std::make_unique<ChildProcess>(KELO_TEST_CHILD, options);
    holder.state = waitForFile(ready);
    return holder;
}

} // namespace

TEST(RunningMark, IsHeldWhileAnotherProcessHoldsItAndGoneWhenItIsKilled) {
    TempFolder folder;
    const std::string name = "KeloMarkTest" + std::to_string(::getpid());
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));

    MarkHolder holder = holdMarkInChild(name, folder);
    ASSERT_EQ(holder.state, "held");
    EXPECT_TRUE(RunningMark::isHeldElsewhere(name));
    EXPECT_TRUE(RunningMark::isHeldElsewhere(name)) << "the probe changes nothing";
    // While the child holds the mark, acquire here returns nullptr.
    EXPECT_EQ(RunningMark::acquire(name), nullptr);

    holder.process->kill(); // however the holder ends, the mark goes with it
    // Killing the child frees the mark at once, for both the probe and acquire.
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));
    EXPECT_NE(RunningMark::acquire(name), nullptr);
}

TEST(RunningMark, TheProbeNeverKeepsTheMark) {
    TempFolder folder;
    const std::string name = "KeloProbeTest" + std::to_string(::getpid());
    ASSERT_FALSE(RunningMark::isHeldElsewhere(name));
    // The child can still take the mark right after the probe.
    EXPECT_EQ(holdMarkInChild(name, folder).state, "held");
}

TEST(RunningMark, AHeldMarkIsReleasedWhenDropped) {
    TempFolder folder;
    const std::string name = "KeloDropTest" + std::to_string(::getpid());
    auto mark = RunningMark::acquire(name);
    ASSERT_NE(mark, nullptr);
    // A mark held in this process is busy for the child.
    EXPECT_EQ(holdMarkInChild(name, folder).state, "busy");
    // Dropping the holder releases the mark, so the next child gets it.
    mark.reset();
    EXPECT_EQ(holdMarkInChild(name, folder).state, "held");
}

TEST(RunningMark, WorksWithoutARuntimeFolder) {
    TempFolder folder;
    const std::string name = "KeloNoRuntimeTest" + std::to_string(::getpid());
    // Both child and parent run without XDG_RUNTIME_DIR and must still find the same mark.
    MarkHolder holder = holdMarkInChild(name, folder, {"XDG_RUNTIME_DIR"});
    ASSERT_EQ(holder.state, "held");

    ScopedEnvironment environment;
    environment.unset("XDG_RUNTIME_DIR");
    EXPECT_TRUE(RunningMark::isHeldElsewhere(name));
    holder.process->kill();
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));
}

// A client that starts while the launcher probes must still get its mark: the probe only
// tests it. Many probes race many starts; no start may find the mark taken.
TEST(RunningMark, AProbeNeverStandsInTheWayOfAStartingHolder) {
    const std::string name = "KeloRaceTest" + std::to_string(::getpid());
    // The mark's lock file is expected at XDG_RUNTIME_DIR/<name>.lock. It is removed first, so its
    // absence after the probe shows that the probe created nothing.
    const std::string file = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".lock";
    std::filesystem::remove(file);
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the probe creates nothing";

    std::atomic<bool> done{false};
    std::thread prober([&] {
        while (!done)
            RunningMark::isHeldElsewhere(name);
    });
    int refused = 0;
    // Each acquire's holder is a temporary destroyed at the end of the comparison, so the mark is
    // released before the next try. 20000 tries give the prober many chances to overlap a start.
    for (int i = 0; i < 20000; ++i) {
        if (RunningMark::acquire(name) == nullptr)
            ++refused;
    }
    done = true;
    prober.join();
    EXPECT_EQ(refused, 0);
}
