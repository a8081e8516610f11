#include "StagingFile.h"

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

class StagingFileTest : public testing::Test {
protected:
    //! \return every name in the folder.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            result.insert(entry.path().filename().string());
        return result;
    }

    QString finalName() const { return QString::fromStdString((folder.path() / "a.dll").string()); }

    kelo::test::TempFolder folder{"kelo-staging-file"};
};

TEST_F(StagingFileTest, TheFinalNameAppearsOnlyAtCommitWithEverythingWritten) {
    StagingFile file(finalName());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("first "));
    ASSERT_TRUE(file.write(QByteArray(5000, 'x')));
    EXPECT_FALSE(fs::exists(folder.path() / "a.dll"));
    EXPECT_EQ(names().size(), 1u); // the temporary file beside it
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(names(), std::set<std::string>{"a.dll"});
    EXPECT_EQ(kelo::test::readFile(folder.path() / "a.dll"), "first " + std::string(5000, 'x'));
}

TEST_F(StagingFileTest, ReplacesAFileOfTheSameNameAndGetsTheUsualPermissions) {
    kelo::test::writeFile(folder.path() / "a.dll", "old");
    fs::permissions(folder.path() / "a.dll", fs::perms::owner_read);
    const mode_t mask = ::umask(022);
    StagingFile file(finalName());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    ::umask(mask);
    EXPECT_EQ(kelo::test::readFile(folder.path() / "a.dll"), "new");
    // As any new file: readable by all, unlike a private temporary file.
    EXPECT_EQ(fs::status(folder.path() / "a.dll").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(StagingFileTest, CancelOrDestructionLeavesNothingAndKeepsTheOldFile) {
    kelo::test::writeFile(folder.path() / "a.dll", "old");
    {
        StagingFile file(finalName());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial"));
        file.cancel();
        EXPECT_FALSE(file.write("more"));
        EXPECT_FALSE(file.commit());
    }
    {
        StagingFile file(finalName());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial"));
    }
    EXPECT_EQ(names(), std::set<std::string>{"a.dll"});
    EXPECT_EQ(kelo::test::readFile(folder.path() / "a.dll"), "old");
}

TEST_F(StagingFileTest, AMissingFolderFailsToOpen) {
    StagingFile file(QString::fromStdString((folder.path() / "missing" / "a.dll").string()));
    EXPECT_FALSE(file.open());
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(names().empty());
}

} // namespace
