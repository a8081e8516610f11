/*
 * Tests startProgram, which starts a file as a detached program, optionally in a given working
 * folder, and reports whether it could start it. The last test runs a copy of the test child,
 * which writes a report file. It checks the child's name, working folder, open descriptors and
 * session, and that the caller is left with no child to reap.
 */
#include "kelo/platform/ProgramStart.h"
#include "PlatformTestChild.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using namespace kelo::platform_test;
using kelo::test::TempFolder;

namespace {

// Copies the child under its own name, so the argv[0] the child reports can be matched against the
// copy.
fs::path copyOfChild(const TempFolder& folder, const std::string& name) {
    const fs::path copy = folder.path() / name;
    fs::copy_file(KELO_TEST_CHILD, copy);
    return copy;
}

} // namespace

TEST(StartProgram, FailsWhenNothingCanBeExecuted) {
    TempFolder folder;
    kelo::test::writeFile(folder.path() / "not-executable", "#!/bin/sh\n");
    fs::create_directory(folder.path() / "folder");
    const std::string in = folder.path().string();
    struct Case {
        std::string file;
        std::string workingFolder;
    };
    // Both absolute and relative names fail here: missing files, a file without execute
    // permission, a folder, an empty name, and a name in a working folder that does not exist.
    const Case cases[] = {
        {in + "/missing.exe", ""}, {in + "/not-executable", ""},
        {in + "/folder", ""},      {"", ""},
        {"missing.exe", in},       {"not-executable", in + "/no-such-folder"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(startProgram(c.file, c.workingFolder)) << c.file << " in " << c.workingFolder;
}

TEST(StartProgram, RunsARelativeFileInTheGivenWorkingFolder) {
    TempFolder folder;
    const fs::path work = folder.path() / "work";
    kelo::test::writeFile(work / "run.sh", "#!/bin/sh\npwd > ran.txt\n");
    // owner_all gives the script execute permission.
    fs::permissions(work / "run.sh", fs::perms::owner_all);

    ASSERT_TRUE(startProgram("run.sh", work.string()));
    // pwd writes to a relative path, so ran.txt appearing in work, holding work, shows both that
    // the script ran and where it ran.
    EXPECT_EQ(waitForFile(work / "ran.txt"), work.string() + "\n");
}

TEST(StartProgram, StartsADetachedProgramWithOnlyStandardStreamsAndNoZombie) {
    TempFolder folder;
    const fs::path program = copyOfChild(folder, "Child.exe");
    const fs::path report = folder.path() / "report.txt";
    ScopedEnvironment environment;
    environment.set("KELO_CHILD_REPORT", report.string());
    // A descriptor the caller forgot to mark close-on-exec.
    const int leaked = ::open(program.c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);

    ASSERT_TRUE(startProgram(program.string()));
    ::close(leaked);
    const std::string text = waitForFile(report);
    ASSERT_FALSE(text.empty());

    EXPECT_EQ(reportValue(text, "argv0"), program.string());
    EXPECT_EQ(reportValue(text, "cwd"), fs::current_path().string()) << "inherits the caller's";
    // Only descriptors 0, 1 and 2 are open in the child; the leaked one is not.
    EXPECT_EQ(reportValue(text, "fds"), "0,1,2");
    EXPECT_NE(reportValue(text, "session"), std::to_string(::getsid(0))) << "a session of its own";
    // The program is nobody's child here: nothing is left to reap.
    int status = 0;
    // Cleared so that ECHILD below can only come from waitpid.
    errno = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when the caller has no child processes at all. A
    // zombie or a still-running child would give its pid or 0.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
