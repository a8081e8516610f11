/*
 * Runs copies of a helper child executable under chosen names to check the process-level helpers.
 * These are a named running mark seen across processes, and a per-user process list matching names
 * without regard to case. They also include starting a program in a given working folder and the
 * path of the running test binary. The child reports progress by writing files beside its copy
 * (.ready, .started), which the tests poll with waitUntil.
 */
#include "WinTestSupport.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/ProcessList.h"
#include "kelo/platform/ProgramStart.h"
#include "kelo/platform/RunningMark.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kelo::wintest {
namespace {

class PlatformProcessTest : public ::testing::Test {
protected:
    // The test child under the name \p name in the temp folder.
    fs::path childAs(const std::string& name) const {
        // The copy carries the requested name, so name-based lookups see it. Overwriting lets a
        // fixture reuse a name.
        const fs::path copy = temp_.path() / name;
        fs::copy_file(binFolder() / "kelo_windows_test_child.exe", copy,
                      fs::copy_options::overwrite_existing);
        return copy;
    }
    TempFolder temp_;
};

TEST_F(PlatformProcessTest, TheRunningMarkIsSeenFromAnotherProcessUntilItsHolderEnds) {
    const fs::path child = childAs("KeloTalk.exe");
    EXPECT_FALSE(platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));
    {
        // The Child object's lifetime is the holder's: leaving this block ends the process, after
        // which the mark must be free again.
        Child holder(L"\"" + child.wstring() + L"\" mutex OrventKeloTalk");
        // Waiting for .ready ensures the child already holds the mark before the checks.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(child.wstring() + L".ready"); }, 20s));

        EXPECT_TRUE(platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));
        // While another process holds the mark, acquire gives null instead of a second holder.
        EXPECT_EQ(platform::RunningMark::acquire("OrventKeloTalk"), nullptr);
    }
    EXPECT_FALSE(platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));
    const auto mark = platform::RunningMark::acquire("OrventKeloTalk");
    EXPECT_NE(mark, nullptr);
}

TEST_F(PlatformProcessTest, TheSnapshotFindsARunningLauncherIgnoringCase) {
    // The list is made before the child starts, so isRunning must see processes started later, not
    // a fixed snapshot.
    const auto processes = platform::ProcessList::ofThisUser();
    const fs::path child = childAs("StartKelo.exe");
    EXPECT_FALSE(processes->isRunning("StartKelo.exe"));
    {
        Child launcher(L"\"" + child.wstring() + L"\" wait");
        ASSERT_TRUE(launcher.started());
        EXPECT_TRUE(waitUntil([&] { return processes->isRunning("startkelo.EXE"); }, 20s));
    }
    EXPECT_FALSE(processes->isRunning("StartKelo.exe"));
}

TEST_F(PlatformProcessTest, StartedProgramsRunInTheGivenFolder) {
    const fs::path child = childAs("StartKelo.exe");
    const fs::path work = temp_.path() / "work";
    fs::create_directories(work);

    ASSERT_TRUE(platform::startProgram(child.string(), work.string()));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(child.wstring() + L".started"); }, 20s));
    // The child writes its working folder as raw UTF-16 bytes, hence the reinterpretation and the
    // halved byte count.
    const std::string folder = readFile(child.wstring() + L".started");
    EXPECT_EQ(fs::path(std::wstring(reinterpret_cast<const wchar_t*>(folder.data()),
                                    folder.size() / sizeof(wchar_t))),
              work);

    // A missing executable makes startProgram fail; the folder argument can be left out.
    EXPECT_FALSE(platform::startProgram((temp_.path() / "absent.exe").string()));
}

TEST(PlatformPathTest, TheOwnPathIsTheRunningProgram) {
    const std::string own = platform::ownExecutablePath();
    EXPECT_EQ(fs::path(own).filename(), "windows_platform_test.exe");
    EXPECT_TRUE(fs::exists(own));
    EXPECT_EQ(platform::nativeSeparator(), '\\');
}

} // namespace
} // namespace kelo::wintest
