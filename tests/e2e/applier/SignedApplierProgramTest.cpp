/*
 * Runs the signed applier build, copied from KELO_SIGNED_BIN_DIR, in a temporary installation at
 * 0,9,0,0182 whose store records update_sequence 3. Each test stages a list with its manifest,
 * runs the program, and checks the installed client, the store and whether the launcher script
 * ran. A list signed by the build tree's keys with sequence 4 is applied and raises the store to
 * 0,9,0,0190 with sequence 4. A list carrying the recorded sequence, another key's signature or no
 * manifest is refused, as is a staged file that differs from the signed content; each refusal
 * leaves the client and the store as they were.
 */
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::signedFile;
using kelo::test::writeFile;

namespace {

constexpr char kList[] = "+ KeloTalk.exe 10\n+ mft_info.txt 0\n#0,9,0,0190\n";
constexpr char kInvalid[] = "无法验证更新信息文件，您可能需要重新下载更新 ！";
constexpr char kNotApplied[] = "无法应用更新，请重新启动更新 ！";

// The signed applier in an installation at 0,9,0,0182 with sequence 3 recorded.
class SignedApplierProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* signedBin = std::getenv("KELO_SIGNED_BIN_DIR");
        // The ASSERT in SetUp ends the test when the variable is unset, before anything is copied.
        ASSERT_NE(signedBin, nullptr);
        fs::copy_file(fs::path(signedBin) / "mftapply.exe", install_.file("mftapply.exe"));
        install_.writeFile("StartKelo.exe",
                           "#!/bin/sh\necho started > \"$(dirname \"$0\")/launcher.started\"\n");
        fs::permissions(install_.file("StartKelo.exe"), fs::perms(0755));
        install_.writeFile("KeloTalk.exe", "client 182");
        install_.writeFile("mftapply/KeloTalk.exe", "client 190");
        writeFile(store(), "[version]\ncurrent_version=\"0,9,0,0182\"\nupdate_sequence=3\n");
    }
    fs::path store() const { return install_.configHome() / "Orvent/Kelo.conf"; }
    kelo::update_format::SignedListInfo info(std::uint64_t sequence) const {
        kelo::update_format::SignedListInfo info;
        info.version = "0,9,0,0190";
        info.bases = {"0,9,0,0182"};
        info.sequence = sequence;
        info.expiresAt = 4102444800;
        // The signed entry records the content client 190, which matches what SetUp stages in
        // mftapply/KeloTalk.exe.
        info.files = {signedFile("KeloTalk.exe", "client 190")};
        return info;
    }
    //! Stages \p update's list and its manifest (none when it has none).
    void stage(const kelo::test::SignedUpdate& update) {
        install_.writeFile("mftapply/mft_files.txt", update.list);
        // An empty manifest stands for an unsigned update. Removing the file keeps a manifest
        // staged by an earlier run from being read.
        if (update.manifest.empty())
            std::filesystem::remove(install_.file("mftapply/mft_manifest.txt"));
        else
            install_.writeFile("mftapply/mft_manifest.txt", update.manifest);
    }
    kelo::test::ChildProcess::Result runApplier() {
        kelo::test::ChildProcess applier(install_.file("mftapply.exe"), install_.processOptions());
        const auto status = applier.waitForExit(60000);
        // Every run, whether its list is accepted or refused, is expected to exit with status 1.
        EXPECT_EQ(status, 1) << applier.standardError();
        return {status, applier.standardOutput(), applier.standardError()};
    }

    kelo::test::TempInstallFolder install_;
    kelo::test::SigningKeys keys_ = kelo::test::SigningKeys::buildTreeKeys();
};

} // namespace

TEST_F(SignedApplierProgramTest, InstallsWhatTheBuiltInKeySigned) {
    stage(keys_.sign(kList, info(4)));
    runApplier();
    EXPECT_EQ(install_.readFile("KeloTalk.exe"), "client 190");
    EXPECT_EQ(readFile(store()), "[version]\ncurrent_version=\"0,9,0,0190\"\nupdate_sequence=4\n");
    // After success the staging folder is gone. The launcher's marker is polled for up to 10
    // seconds, since the script runs on its own.
    EXPECT_FALSE(install_.exists("mftapply"));
    EXPECT_TRUE(kelo::test::waitUntil([&] { return install_.exists("launcher.started"); }, 10000));
}

TEST_F(SignedApplierProgramTest, RefusesATamperedFileAndAReplayedList) {
    const kelo::test::TempFolder otherKeys;
    const kelo::test::SignedUpdate lists[] = {
        keys_.sign(kList, info(3)),                                     // replayed
        kelo::test::SigningKeys(otherKeys.path()).sign(kList, info(4)), // another key
        {kList, ""},                                                    // unsigned
    };
    // All cases share one installation, so a list applied by mistake would also show up in the
    // checks of the later cases.
    for (const kelo::test::SignedUpdate& list : lists) {
        stage(list);
        const auto result = runApplier();
        EXPECT_NE(result.standardError.find(kInvalid), std::string::npos) << result.standardError;
        EXPECT_NE(result.standardError.find(kNotApplied), std::string::npos);
        EXPECT_EQ(install_.readFile("KeloTalk.exe"), "client 182");
    }
    stage(keys_.sign(kList, info(4)));
    // The staged file now differs from the signed client 190 by one character, so even a correctly
    // signed list with sequence 4 must be refused.
    install_.writeFile("mftapply/KeloTalk.exe", "client 19O");
    const auto result = runApplier();
    EXPECT_NE(result.standardError.find("not the signed one"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(install_.readFile("KeloTalk.exe"), "client 182");
    EXPECT_EQ(readFile(store()), "[version]\ncurrent_version=\"0,9,0,0182\"\nupdate_sequence=3\n");
    EXPECT_FALSE(install_.exists("launcher.started"));
}
