/*
 * Runs the built applier as a real process in a temporary installation folder and checks what it
 * did. That covers replaced and removed files, the version recorded in the registry, the notices
 * written to the log named by KELO_NOTICE_LOG, and whether the launcher was started. Each test
 * installs old files, stages new ones and a list under the mftapply subfolder, and runs the
 * applier to its exit. It then inspects the folder, the registry and the launcher's marker file.
 */
#include "WinTestSupport.h"

#include "ApplierMessages.h"

#include "kelo/platform/InstalledVersionStore.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kelo::wintest {
namespace {

// mftapply.exe as a whole Windows program in an installation folder: its notices go to a log
// (the test builds' seam), the launcher it starts is the test child named StartKelo.exe.
class ApplierProgramTest : public ::testing::Test {
protected:
    // Removing and then creating the key gives every test the same registry state, whatever an
    // earlier test left.
    void SetUp() override {
        removeOrventKey();
        createKeloKey();
        install_ = temp_.path() / "Kelo Install";
        fs::create_directories(install_ / "mftapply");
        fs::copy_file(binFolder() / "mftapply.exe", install_ / "mftapply.exe");
        fs::copy_file(binFolder() / "kelo_windows_test_child.exe", install_ / "StartKelo.exe");
    }
    void TearDown() override { removeOrventKey(); }

    void install(const std::string& relative, const std::string& content) const {
        writeFile(install_ / relative, content);
    }
    void stage(const std::string& relative, const std::string& content) const {
        writeFile(install_ / "mftapply" / relative, content);
    }

    // Runs the applier to its end. \return its exit code.
    int runApplier() {
        // The path is quoted because the installation folder's name contains a space; the working
        // directory is the temporary folder, outside the installation.
        Child applier(L"\"" + (install_ / "mftapply.exe").wstring() + L"\"", temp_.path(),
                      {L"KELO_NOTICE_LOG=" + notices_.wstring()});
        EXPECT_TRUE(applier.started());
        return applier.wait(60s);
    }
    std::string notices() const {
        // readFile gives "<missing>" for an absent log, which counts as no notices.
        const std::string log = readFile(notices_);
        return log == "<missing>" ? "" : log;
    }
    bool launcherStarted() const {
        // Polls for up to 20 s because the launcher is a separate process whose marker file may
        // appear after runApplier returns.
        return waitUntil([&] { return fs::exists(install_ / "StartKelo.exe.started"); }, 20s);
    }

    TempFolder temp_;
    fs::path install_;
    fs::path notices_ = temp_.path() / "notices.log";
};

std::string notice(const char* text) {
    return std::string(applier::kNoticeCaption) + "\t" + text + "\n";
}

TEST_F(ApplierProgramTest, AppliesTheUpdateRecordsTheVersionAndRestartsTheLauncher) {
    install("KeloTalk.exe", "client 182");
    install("data\\old.dat", "old data");
    install("keep.txt", "untouched");
    stage("KeloTalk.exe", "client 190");
    stage("voice/packs/new.wav", "new sound");
    stage("last.txt", "never applied");
    // last.txt is the closing entry before the version line, so it is listed but never copied.
    // Forward slashes in the list name the same files as backslashes on disk, and the new
    // voice/packs folders are created.
    stage("mft_files.txt", "+ KeloTalk.exe 10\r\n"
                           "+ voice/packs/new.wav 9\r\n"
                           "- data/old.dat 0\r\n"
                           "+ last.txt 13\r\n"
                           "#0,9,0,0190\r\n");

    // Exit code 1 is expected here on success, as it is in every failure case below.
    EXPECT_EQ(runApplier(), 1);

    EXPECT_EQ(notices(), "");
    EXPECT_EQ(readFile(install_ / "KeloTalk.exe"), "client 190");
    EXPECT_EQ(readFile(install_ / "voice\\packs\\new.wav"), "new sound");
    EXPECT_EQ(readFile(install_ / "keep.txt"), "untouched");
    EXPECT_FALSE(fs::exists(install_ / "data" / "old.dat"));
    EXPECT_FALSE(fs::exists(install_ / "last.txt"));
    // The staging folder is gone after a full apply, while the read-only case shows a failed apply
    // keeps the staged list.
    EXPECT_FALSE(fs::exists(install_ / "mftapply"));
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
    const std::string query = runCapturingOutput(
        L"reg.exe query HKCU\\SOFTWARE\\Orvent\\Kelo\\version /v current_version");
    // The value must be stored as a string type, not merely contain the version text.
    EXPECT_NE(query.find("REG_SZ"), std::string::npos) << query;
    EXPECT_NE(query.find("0,9,0,0190"), std::string::npos) << query;
    EXPECT_TRUE(launcherStarted());
}

TEST_F(ApplierProgramTest, AMissingListIsNoticedAndNothingChanges) {
    install("keep.txt", "untouched");

    EXPECT_EQ(runApplier(), 1);

    EXPECT_EQ(notices(), notice(applier::kListMissing));
    EXPECT_EQ(readFile(install_ / "keep.txt"), "untouched");
    EXPECT_EQ(platform::readInstalledVersion(), std::nullopt);
    EXPECT_FALSE(fs::exists(install_ / "StartKelo.exe.started"));
}

TEST_F(ApplierProgramTest, AReadOnlyTargetStopsTheUpdate) {
    // The read-only attribute makes replacing the target fail: the old content and the staged list
    // remain, and no version is recorded.
    install("locked.dll", "old");
    ::SetFileAttributesW((install_ / "locked.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    stage("locked.dll", "new");
    stage("mft_files.txt", "+ locked.dll 3\n+ last.txt 1\n#0,9,0,0190\n");

    EXPECT_EQ(runApplier(), 1);

    EXPECT_EQ(notices(), notice(applier::kUpdateNotApplied));
    EXPECT_EQ(readFile(install_ / "locked.dll"), "old");
    EXPECT_TRUE(fs::exists(install_ / "mftapply" / "mft_files.txt"));
    EXPECT_EQ(platform::readInstalledVersion(), std::nullopt);
}

TEST_F(ApplierProgramTest, WithoutTheApplicationKeyTheOldFilesStayAndNoKeyIsMade) {
    // Removed after SetUp created it, so the version cannot be written: the old file must stay,
    // the key must not be made, and the launcher must not start.
    removeOrventKey();
    install("a.txt", "old");
    stage("a.txt", "new");
    stage("mft_files.txt", "+ a.txt 3\n+ last.txt 1\n#0,9,0,0190\n");

    EXPECT_EQ(runApplier(), 1);

    EXPECT_EQ(notices(), notice(applier::kVersionNotWritten));
    EXPECT_EQ(readFile(install_ / "a.txt"), "old");
    EXPECT_FALSE(userKeyExists(L"SOFTWARE\\Orvent"));
    EXPECT_FALSE(fs::exists(install_ / "StartKelo.exe.started"));
}

// The Windows tests run in a Chinese locale: the ANSI code page is GBK. A list in it and a
// list in UTF-8 name the same file.
TEST_F(ApplierProgramTest, AListInTheAnsiCodePageOrInUtf8NamesTheSameChineseFile) {
    const fs::path chinese = fs::path(L"语音包") / L"新的提示音.txt";
    const std::string paths[] = {
        "\xD3\xEF\xD2\xF4\xB0\xFC/\xD0\xC2\xB5\xC4\xCC\xE1\xCA\xBE\xD2\xF4.txt",
        "语音包/新的提示音.txt",
    };
    for (const std::string& path : paths) {
        // Cleared each round so the second encoding cannot pass on the first round's output.
        fs::remove_all(install_ / L"语音包");
        writeFile(install_ / "mftapply" / chinese, "新的提示音");
        // 15 is the UTF-8 byte length of the five-character content written above.
        stage("mft_files.txt", "+ " + path + " 15\r\n+ last.txt 1\r\n#0,9,0,0190\r\n");

        EXPECT_EQ(runApplier(), 1);

        EXPECT_EQ(notices(), "") << path;
        EXPECT_EQ(readFile(install_ / chinese), "新的提示音") << path;
        EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
    }
}

} // namespace
} // namespace kelo::wintest
