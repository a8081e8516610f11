#include "kelo/platform/ProcessList.h"
#include "PlatformTestChild.h"
#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using namespace kelo::platform_test;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;
using kelo::test::TempFolder;

namespace {

ChildProcessOptions livingFor(int ms) {
    ChildProcessOptions options;
    options.environment = {{"KELO_CHILD_SLEEP_MS", std::to_string(ms)}};
    return options;
}

char stateOf(pid_t pid) {
    const std::string stat = kelo::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

} // namespace

TEST(ProcessList, FindsARunningProgramByItsFileNameIgnoringCase) {
    TempFolder folder;
    const fs::path program = folder.path() / "StartKeloProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    const auto processes = ProcessList::system();
    ASSERT_FALSE(processes->isRunning("StartKeloProbe.exe"));

    ChildProcess child(program, livingFor(60000));
    EXPECT_TRUE(processes->isRunning("StartKeloProbe.exe"));
    EXPECT_TRUE(processes->isRunning("startkeloprobe.EXE"));
    EXPECT_FALSE(processes->isRunning("StartKeloProbe")) << "the whole file name";
    EXPECT_FALSE(processes->isRunning(folder.path() / "StartKeloProbe.exe")) << "no folder";

    child.kill();
    EXPECT_FALSE(processes->isRunning("StartKeloProbe.exe"));
}

TEST(ProcessList, KeepsTheNameOfAProgramWhoseFileWasReplaced) {
    TempFolder folder;
    const fs::path program = folder.path() / "ReplacedProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    ChildProcess child(program, livingFor(60000));
    fs::remove(program);
    EXPECT_TRUE(ProcessList::system()->isRunning("ReplacedProbe.exe"));
}

TEST(ProcessList, AnEndedProgramNotYetReapedIsNotRunning) {
    TempFolder folder;
    const fs::path program = folder.path() / "ZombieProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    ChildProcess child(program, livingFor(0));
    kelo::test::waitUntil([&] { return stateOf(child.pid()) == 'Z'; }, 10000);
    ASSERT_EQ(stateOf(child.pid()), 'Z');
    EXPECT_FALSE(ProcessList::system()->isRunning("ZombieProbe.exe"));
}
