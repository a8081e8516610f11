/*
 * Tests a writer that stages a download in a temporary file beside its final name and gives it
 * that name only on commit, inside the launcher's staging folder. The fixture creates a private
 * staging folder under a temporary installation and installs its context as the current launcher
 * context, which is where StagingFile finds its folder. The destructor clears that context again.
 * Each test runs open, write, then commit or cancel, and checks what the folder holds. Several
 * tests cover links or names that would lead a write outside the folder.
 */
#include "StagingFile.h"

#include "LauncherContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Files are staged in the staging folder of a launcher installed in a temporary folder.
class StagingFileTest : public testing::Test {
protected:
    StagingFileTest() {
        fs::create_directory(staging);
        // Owner-only permissions make the folder private before any file is staged in it.
        fs::permissions(staging, fs::perms::owner_all);
        // The staging folder lies below applicationDir, so this must point at the temporary
        // installation before any StagingFile is opened.
        context.applicationDir = QString::fromStdString(installation.path().string());
        LauncherContext::setCurrent(&context);
    }
    // Clearing the current context keeps a pointer to this soon-destroyed member from reaching
    // later tests.
    ~StagingFileTest() override { LauncherContext::setCurrent(nullptr); }

    //! \return every name in the staging folder.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(staging))
            result.insert(entry.path().filename().string());
        return result;
    }

    static QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }
    QString finalName() const { return qpath(staging / "a.dll"); }

    kelo::test::TempFolder installation{"kelo-staging-file"};
    // Declared after installation, so it is built from that folder's path; moving it above
    // installation would read an unbuilt member.
    const fs::path staging = installation.path() / "mftapply";
    LauncherContext context;
};

TEST_F(StagingFileTest, TheFinalNameAppearsOnlyAtCommitWithEverythingWritten) {
    StagingFile file(finalName());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("first "));
    ASSERT_TRUE(file.write(QByteArray(5000, 'x')));
    // Before commit the final name must not exist, although both writes have already succeeded.
    EXPECT_FALSE(fs::exists(staging / "a.dll"));
    EXPECT_EQ(names().size(), 1u); // the temporary file beside it
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(names(), std::set<std::string>{"a.dll"});
    // Both writes are appended in order: 6 bytes of text followed by 5000 x's.
    EXPECT_EQ(kelo::test::readFile(staging / "a.dll"), "first " + std::string(5000, 'x'));
}

TEST_F(StagingFileTest, ReplacesAFileOfTheSameNameAndGetsTheUsualPermissions) {
    kelo::test::writeFile(staging / "a.dll", "old");
    // The old file is read-only, so replacing it cannot depend on writing into the old file.
    fs::permissions(staging / "a.dll", fs::perms::owner_read);
    // A 022 umask makes the expected mode 0644 whatever the environment's umask is; the previous
    // mask is restored after commit.
    const mode_t mask = ::umask(022);
    StagingFile file(finalName());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    ::umask(mask);
    EXPECT_EQ(kelo::test::readFile(staging / "a.dll"), "new");
    // As any new file: readable by all, unlike a private temporary file.
    EXPECT_EQ(fs::status(staging / "a.dll").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(StagingFileTest, CancelOrDestructionLeavesNothingAndKeepsTheOldFile) {
    kelo::test::writeFile(staging / "a.dll", "old");
    {
        StagingFile file(finalName());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial"));
        // After cancel both write and commit fail, so a cancelled file cannot be finished later.
        file.cancel();
        EXPECT_FALSE(file.write("more"));
        EXPECT_FALSE(file.commit());
    }
    {
        // This second file is neither cancelled nor committed; its destructor alone must remove
        // the temporary file.
        StagingFile file(finalName());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial"));
    }
    EXPECT_EQ(names(), std::set<std::string>{"a.dll"});
    EXPECT_EQ(kelo::test::readFile(staging / "a.dll"), "old");
}

TEST_F(StagingFileTest, AMissingFolderFailsToOpen) {
    // The parent folder does not exist, so open fails, and later calls fail too without creating
    // anything.
    StagingFile file(qpath(staging / "missing" / "a.dll"));
    EXPECT_FALSE(file.open());
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(names().empty());
}

// Another user may have planted links in the staging folder before the launcher made it
// private: none of them leads a download's write outside the folder.
TEST_F(StagingFileTest, ALinkPlantedInTheStagingFolderRedirectsNoWrite) {
    const fs::path outside = installation.path() / "outside";
    fs::create_directory(outside);
    kelo::test::writeFile(outside / "secret", "secret");
    // One link sits directly in the staging folder and another one level deeper, so both a near
    // and a nested redirect are tried.
    fs::create_directory_symlink(outside, staging / "linked");
    fs::create_directory(staging / "real");
    fs::create_directory_symlink(outside, staging / "real" / "deeper");
    const struct {
        const char* name;
        QString finalName;
    } refused[] = {
        {"a linked folder", qpath(staging / "linked" / "secret")},
        {"a linked folder further down", qpath(staging / "real" / "deeper" / "new.dll")},
        {"a name that leaves the folder", qpath(staging / ".." / "outside" / "new.dll")},
        {"a name outside the folder", qpath(outside / "new.dll")},
    };
    // Each refused target fails already at open, and write and commit stay refused afterwards.
    for (const auto& attempt : refused) {
        SCOPED_TRACE(attempt.name);
        StagingFile file(attempt.finalName);
        EXPECT_FALSE(file.open());
        EXPECT_FALSE(file.write("planted"));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(kelo::test::readFile(outside / "secret"), "secret");
    // The secret is unchanged and nothing new appeared beside it: the outside folder still holds
    // exactly one entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // A link in the file's own place is replaced, its target left alone.
    fs::create_symlink(outside / "secret", staging / "a.dll");
    StagingFile file(finalName());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    // symlink_status looks at the entry itself, so a regular file here shows the link was replaced
    // rather than followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staging / "a.dll")));
    EXPECT_EQ(kelo::test::readFile(staging / "a.dll"), "new");
    EXPECT_EQ(kelo::test::readFile(outside / "secret"), "secret");
}

TEST_F(StagingFileTest, AStagingFolderThatIsALinkIsRefused) {
    const fs::path elsewhere = installation.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::remove(staging);
    // The staging folder itself becomes a link to another folder; open must refuse it and leave
    // that folder empty.
    fs::create_directory_symlink(elsewhere, staging);
    StagingFile file(finalName());
    EXPECT_FALSE(file.open());
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Without a current context there is no staging folder, so even a real folder at the same path
    // is refused.
    LauncherContext::setCurrent(nullptr);
    fs::remove(staging);
    fs::create_directory(staging);
    StagingFile noLauncher(finalName());
    EXPECT_FALSE(noLauncher.open()) << "no staging folder without a launcher";
}

} // namespace
