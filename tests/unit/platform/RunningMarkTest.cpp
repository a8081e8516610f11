#include "kelo/platform/RunningMark.h"
#include "PlatformTestChild.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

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

MarkHolder holdMarkInChild(const std::string& name, const TempFolder& folder,
                           std::vector<std::string> unset = {}) {
    const auto ready = folder.path() / ("ready-" + name);
    std::filesystem::remove(ready);
    ChildProcessOptions options;
    options.environment = {{"KELO_CHILD_MARK", name},
                           {"KELO_CHILD_READY", ready.string()},
                           {"KELO_CHILD_SLEEP_MS", "60000"}};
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
    EXPECT_EQ(RunningMark::acquire(name), nullptr);

    holder.process->kill(); // however the holder ends, the mark goes with it
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));
    EXPECT_NE(RunningMark::acquire(name), nullptr);
}

TEST(RunningMark, TheProbeNeverKeepsTheMark) {
    TempFolder folder;
    const std::string name = "KeloProbeTest" + std::to_string(::getpid());
    ASSERT_FALSE(RunningMark::isHeldElsewhere(name));
    EXPECT_EQ(holdMarkInChild(name, folder).state, "held");
}

TEST(RunningMark, AHeldMarkIsReleasedWhenDropped) {
    TempFolder folder;
    const std::string name = "KeloDropTest" + std::to_string(::getpid());
    auto mark = RunningMark::acquire(name);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(holdMarkInChild(name, folder).state, "busy");
    mark.reset();
    EXPECT_EQ(holdMarkInChild(name, folder).state, "held");
}

TEST(RunningMark, WorksWithoutARuntimeFolder) {
    TempFolder folder;
    const std::string name = "KeloNoRuntimeTest" + std::to_string(::getpid());
    MarkHolder holder = holdMarkInChild(name, folder, {"XDG_RUNTIME_DIR"});
    ASSERT_EQ(holder.state, "held");

    ScopedEnvironment environment;
    environment.unset("XDG_RUNTIME_DIR");
    EXPECT_TRUE(RunningMark::isHeldElsewhere(name));
    holder.process->kill();
    EXPECT_FALSE(RunningMark::isHeldElsewhere(name));
}
