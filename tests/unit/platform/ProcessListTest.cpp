/*
 * Tests ProcessList::ofThisUser()->isRunning, which matches the whole file name of a running
 * program, ignoring case, among this user's processes. Each test copies the child program under
 * its own probe name, so tests running beside it cannot answer for it. The child is started
 * through ChildProcess with KELO_CHILD_SLEEP_MS set to keep it alive for a chosen time.
 */
#include "kelo/platform/ProcessList.h"
#include "PlatformTestChild.h"
#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using namespace kelo::platform_test;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;
using kelo::test::TempFolder;

namespace {

// The child takes its lifetime from its environment, not from arguments.
ChildProcessOptions livingFor(int ms) {
    ChildProcessOptions options;
    options.environment = {{"KELO_CHILD_SLEEP_MS", std::to_string(ms)}};
    return options;
}

char stateOf(pid_t pid) {
    const std::string stat = kelo::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the ") " that closes the command name; rfind finds the last ')', so
    // a name that itself holds ')' cannot mislead it, and '?' comes back when the file is short or
    // unreadable.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

} // namespace

TEST(ProcessList, FindsARunningProgramByItsFileNameIgnoringCase) {
    TempFolder folder;
    const fs::path program = folder.path() / "StartKeloProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    // One list object answers before, during and after the child runs, so each query looks at the
    // processes running at that moment.
    const auto processes = ProcessList::ofThisUser();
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
    // Deleting the file while it runs must not hide the program.
    fs::remove(program);
    EXPECT_TRUE(ProcessList::ofThisUser()->isRunning("ReplacedProbe.exe"));
}

TEST(ProcessList, AnEndedProgramNotYetReapedIsNotRunning) {
    TempFolder folder;
    const fs::path program = folder.path() / "ZombieProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    // The child ends at once and has not been reaped yet, so it stays in state Z until it is.
    ChildProcess child(program, livingFor(0));
    kelo::test::waitUntil([&] { return stateOf(child.pid()) == 'Z'; }, 10000);
    ASSERT_EQ(stateOf(child.pid()), 'Z');
    EXPECT_FALSE(ProcessList::ofThisUser()->isRunning("ZombieProbe.exe"));
}

// Another local user's program of the same name, run here under the uid of "nobody". The name
// is this test's own: a StartKelo.exe of a test running beside it would be listed rightly.
TEST(ProcessList, AnotherUsersProgramIsNotListed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user";
    TempFolder folder;
    // The folder and program must be open to everyone, or uid 65534 could not run the program.
    fs::permissions(folder.path(), fs::perms::all);
    const fs::path program = folder.path() / "OtherUsersProbe.exe";
    fs::copy_file(KELO_TEST_CHILD, program);
    fs::permissions(program, fs::perms::all);
    ChildProcessOptions options = livingFor(60000);
    // setpriv switches to uid and gid 65534, drops supplementary groups, then runs the program;
    // the wait below holds until /proc shows that program as the process's executable.
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", program.string()};
    ChildProcess other("/usr/bin/setpriv", options);
    ASSERT_TRUE(kelo::test::waitUntil(
        [&] {
            return fs::exists("/proc/" + std::to_string(other.pid()) + "/exe") &&
                   fs::read_symlink("/proc/" + std::to_string(other.pid()) + "/exe") == program;
        },
        10000));

    EXPECT_FALSE(ProcessList::ofThisUser()->isRunning("OtherUsersProbe.exe"));
    // The same name run by this user is found, so the earlier false answer came from the owner
    // check and not from the name.
    ChildProcess own(program, livingFor(60000));
    EXPECT_TRUE(ProcessList::ofThisUser()->isRunning("OtherUsersProbe.exe"));
}
