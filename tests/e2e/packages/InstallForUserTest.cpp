// kelo-install-for-user refuses a data folder that someone else could change under it, and
// never writes through what stands in the way.
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;

namespace {

constexpr unsigned kOtherUser = 65533;

struct Refusal {
    const char* name;
    std::function<void(const fs::path& home)> prepare;
    const char* told; //!< part of the reason on standard error
};

class InstallForUserTest : public testing::TestWithParam<Refusal> {};

TEST_P(InstallForUserTest, RefusesAndWritesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    kelo::test::TempFolder area;
    const fs::path system = area.path() / "system";
    kelo::test::writeFile(system / "StartKelo.exe", "launcher");
    const fs::path home = area.path() / "home";
    const fs::path elsewhere = area.path() / "elsewhere";
    fs::create_directories(home / ".local/share");
    fs::create_directories(elsewhere);
    GetParam().prepare(home);

    kelo::test::ChildProcessOptions options;
    options.arguments = {"--from", system.string()};
    options.environment = {{"HOME", home.string()}};
    options.unsetVariables = {"XDG_DATA_HOME"};
    const auto result = ChildProcess::run(
        kelo::test::TempInstallFolder::binDir() / "kelo-install-for-user", options, 30000);

    EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
    EXPECT_NE(result.standardError.find(GetParam().told), std::string::npos)
        << result.standardError;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through a link";
    EXPECT_FALSE(fs::exists(home / ".local/share/kelo/StartKelo.exe"));
    EXPECT_FALSE(fs::exists(home / ".local/share/applications"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstallForUserTest,
    testing::Values(
        Refusal{"TargetIsALink",
                [](const fs::path& home) {
                    fs::create_directory_symlink(home / "../elsewhere", home / ".local/share/kelo");
                },
                "kelo is a symbolic link"},
        Refusal{"DataFolderIsALinkToAnotherUsersFolder",
                [](const fs::path& home) {
                    fs::remove(home / ".local/share");
                    ASSERT_EQ(::chown((home / "../elsewhere").c_str(), kOtherUser, kOtherUser), 0);
                    fs::create_directory_symlink(home / "../elsewhere", home / ".local/share");
                },
                "belongs to another user"},
        Refusal{"FolderAboveWritableByOthers",
                [](const fs::path& home) { fs::permissions(home / ".local", fs::perms(0777)); },
                "may be changed by other users"},
        Refusal{"FolderOfAnotherUser",
                [](const fs::path& home) {
                    ASSERT_EQ(::chown((home / ".local").c_str(), kOtherUser, kOtherUser), 0);
                },
                "belongs to another user"},
        Refusal{"SomethingElseInTheWay",
                [](const fs::path& home) {
                    kelo::test::writeFile(home / ".local/share/kelo/notes.txt", "mine");
                },
                "holds no Kelo installation"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
