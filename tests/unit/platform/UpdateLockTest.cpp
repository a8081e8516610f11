#include "kelo/platform/UpdateLock.h"
#include "kelo/platform/RunningMark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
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
using kelo::platform::UpdateLockRefusal;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;

namespace {

// The installation folder of one user, which another user can reach but not write.
class UpdateLockOfAnotherUser : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as another user";
        fs::permissions(folder.path(), fs::perms(0755));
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
        // Told beside, where "nobody" may write.
        const fs::path ready = signals.path() / "held";
        fs::permissions(signals.path(), fs::perms::all);
        asNobody({"/usr/bin/flock", "-s", "-n", lockFile().string(), "/bin/sh", "-c",
                  "touch " + ready.string() + "; sleep 60"},
                 false);
        ASSERT_TRUE(kelo::test::waitUntil([&] { return fs::exists(ready); }, 10000));
    }

    kelo::test::TempFolder folder;
    kelo::test::TempFolder signals;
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

// Planted while the folder was open to others, or by an earlier owner of the folder.
TEST_F(UpdateLockOfAnotherUser, PlantedIsRefusedAsUnusable) {
    kelo::test::writeFile(lockFile(), "");
    ASSERT_EQ(::chown(lockFile().c_str(), 65534, 65534), 0);
    const auto attempt = UpdateLock::tryAcquire(installFolder());
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.refusal, UpdateLockRefusal::Unusable);

    nobodyHoldsIt();
    const auto held = UpdateLock::tryAcquire(installFolder());
    EXPECT_FALSE(held.lock);
    EXPECT_EQ(held.refusal, UpdateLockRefusal::Unusable);
}

// Another user who may write the folder could plant programs and libraries that the update
// then runs: such a folder is never changed, whoever's lock lies in it.
TEST_F(UpdateLockOfAnotherUser, AFolderOthersMayWriteIsRefused) {
    struct Case {
        const char* name;
        unsigned mode;
        uid_t owner;
        UpdateLockRefusal refusal;
    };
    for (const Case& c :
         {Case{"private", 0700, 0, UpdateLockRefusal::None},
          Case{"readable by all", 0755, 0, UpdateLockRefusal::None},
          Case{"group-writable", 0775, 0, UpdateLockRefusal::FolderOpenToOthers},
          Case{"writable by all", 0777, 0, UpdateLockRefusal::FolderOpenToOthers},
          Case{"sticky and writable by all", 01777, 0, UpdateLockRefusal::FolderOpenToOthers},
          Case{"another user's", 0755, 65534, UpdateLockRefusal::FolderOpenToOthers}}) {
        const fs::path install = folder.path() / c.name;
        fs::create_directory(install);
        ASSERT_EQ(::chmod(install.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(install.c_str(), c.owner, 0), 0);
        const auto attempt = UpdateLock::tryAcquire(install.string() + "/");
        EXPECT_EQ(attempt.refusal, c.refusal) << c.name;
        EXPECT_EQ(attempt.lock != nullptr, c.refusal == UpdateLockRefusal::None) << c.name;
        EXPECT_EQ(fs::exists(install / UpdateLock::fileName()),
                  c.refusal == UpdateLockRefusal::None)
            << c.name << ": a refused folder must not be written";
    }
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
    EXPECT_TRUE(second.busy());
}

// The applier's mark names the folder itself, whichever path leads there.
TEST(ApplyingMark, IsSeenForItsOwnFolderOnlyAndGoesWithItsHolder) {
    kelo::test::TempFolder folder;
    const fs::path install = folder.path() / "install";
    const fs::path other = folder.path() / "other";
    fs::create_directories(install);
    fs::create_directories(other);
    fs::create_directory_symlink(install, folder.path() / "link");
    const std::string viaLink = (folder.path() / "link").string() + "/";

    EXPECT_FALSE(UpdateLock::isApplying(install.string() + "/"));
    {
        const auto mark = UpdateLock::markApplying(install.string() + "/");
        ASSERT_TRUE(mark);
        EXPECT_TRUE(UpdateLock::isApplying(install.string() + "/"));
        EXPECT_TRUE(UpdateLock::isApplying(viaLink));
        EXPECT_FALSE(UpdateLock::isApplying(other.string() + "/"));
    }
    EXPECT_FALSE(UpdateLock::isApplying(install.string() + "/"));
}

} // namespace
