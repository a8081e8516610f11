#include "kelo/platform/UpdateLock.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kelo::platform::UpdateLock;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;

namespace {

// The installation folder of one user, open to everybody, as a shared machine may have it.
class UpdateLockOfAnotherUser : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as another user";
        fs::permissions(folder.path(), fs::perms::all);
    }

    std::string installFolder() const { return folder.path().string() + "/"; }
    fs::path lockFile() const { return folder.path() / UpdateLock::fileName(); }

    //! Runs \p command as the user "nobody". \return its exit code.
    std::optional<int> asNobody(std::vector<std::string> command, bool wait = true) {
        ChildProcessOptions options;
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        options.arguments.insert(options.arguments.end(), command.begin(), command.end());
        others.push_back(std::make_unique<ChildProcess>("/usr/bin/setpriv", options));
        return wait ? others.back()->waitForExit(10000) : std::nullopt;
    }

    //! Lets "nobody" hold the lock file with a shared flock until the test ends.
    void nobodyHoldsIt() {
        const fs::path ready = folder.path() / "held";
        asNobody({"/usr/bin/flock", "-s", "-n", lockFile().string(), "/bin/sh", "-c",
                  "touch " + ready.string() + "; sleep 60"},
                 false);
        ASSERT_TRUE(kelo::test::waitUntil([&] { return fs::exists(ready); }, 10000));
    }

    kelo::test::TempFolder folder;
    std::vector<std::unique_ptr<ChildProcess>> others;
};

TEST_F(UpdateLockOfAnotherUser, CannotHoldOurs) {
    {
        const auto attempt = UpdateLock::tryAcquire(installFolder());
        ASSERT_TRUE(attempt.lock);
        struct stat info {};
        ASSERT_EQ(::stat(lockFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // flock() works on a descriptor opened for reading: the file must not open at all.
    EXPECT_NE(asNobody({"/usr/bin/flock", "-s", "-n", lockFile().string(), "true"}), 0);
    EXPECT_TRUE(UpdateLock::tryAcquire(installFolder()).lock);
}

TEST_F(UpdateLockOfAnotherUser, PlantedIsRefusedAsUnusable) {
    ASSERT_EQ(asNobody({"/usr/bin/touch", lockFile().string()}), 0);
    const auto attempt = UpdateLock::tryAcquire(installFolder());
    EXPECT_FALSE(attempt.lock);
    EXPECT_FALSE(attempt.busy);

    nobodyHoldsIt();
    const auto held = UpdateLock::tryAcquire(installFolder());
    EXPECT_FALSE(held.lock);
    EXPECT_FALSE(held.busy);
}

// An earlier release made the file 0644, which another user may have opened and locked.
TEST_F(UpdateLockOfAnotherUser, OursOpenToOthersIsReplacedByAPrivateOne) {
    {
        const auto attempt = UpdateLock::tryAcquire(installFolder());
        ASSERT_TRUE(attempt.lock);
    }
    fs::permissions(lockFile(), fs::perms(0644));
    nobodyHoldsIt();

    const auto attempt = UpdateLock::tryAcquire(installFolder());
    EXPECT_TRUE(attempt.lock);
    struct stat info {};
    ASSERT_EQ(::stat(lockFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A second taker of ours finds it busy.
    const auto second = UpdateLock::tryAcquire(installFolder());
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.busy);
}

} // namespace
