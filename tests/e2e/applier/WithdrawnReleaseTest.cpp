// Withdrawing a release as the operator's guide says: the previous release's files published
// under a newer version, which takes a higher sequence number. The signed applier of a
// client that took the withdrawal refuses the withdrawn release's list from then on.
#include "PublishOptions.h"
#include "ReleasePublisher.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

constexpr char kInvalid[] = "无法验证更新信息文件，您可能需要重新下载更新 ！";

class WithdrawnReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        release("r182", KELO_CLIENT_0182, "good data");
        release("r190", KELO_CLIENT_0190, "bad data");
        writeFile(root() / "notes.txt", "notes\n");
    }
    void release(const std::string& name, const char* client, const std::string& data) const {
        fs::create_directories(root() / name);
        fs::copy_file(client, root() / name / "KeloTalk.exe");
        writeFile(root() / name / "data.dat", data);
    }
    fs::path root() const { return work_.path(); }
    fs::path out() const { return root() / "out"; }
    void publish(std::vector<fs::path> old, const std::string& from, const std::string& version) {
        kelo::publisher::PublishOptions options;
        options.oldReleases = std::move(old);
        options.newRelease = root() / from;
        options.notesFile = root() / "notes.txt";
        options.version = version;
        options.baseUrl = "http://127.0.0.1:18480";
        options.outFolder = out();
        options.signingKey = keys_.privateKeyFile();
        const auto outcome = kelo::publisher::publishRelease(options);
        ASSERT_TRUE(outcome.published) << kelo::publisher::describeFailure(outcome);
    }
    // Stages the list a client at \p base gets for \p version ("" for any other base), its
    // manifest and the files it adds, as the launcher's download leaves them.
    void stage(const std::string& version, const std::string& base) {
        const fs::path release = out() / "OlineUpDate" / version;
        const fs::path list =
            base.empty() ? release / "mft_files.txt" : release / "bases" / base / "mft_files.txt";
        fs::remove_all(install_.file("mftapply"));
        const std::string text = readFile(list);
        install_.writeFile("mftapply/mft_files.txt", text);
        install_.writeFile("mftapply/mft_manifest.txt",
                           readFile(list.parent_path() / "mft_manifest.txt"));
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line) && !line.starts_with("#");) {
            const std::string path = line.substr(2, line.rfind(' ') - 2);
            if (line.starts_with("+ ") && path != "mft_info.txt")
                install_.writeFile("mftapply/" + path, readFile(release / "repos" / path));
        }
    }
    kelo::test::ChildProcess::Result runApplier() {
        kelo::test::ChildProcess applier(install_.file("mftapply.exe"), install_.processOptions());
        const auto status = applier.waitForExit(60000);
        return {status, applier.standardOutput(), applier.standardError()};
    }
    fs::path store() const { return install_.configHome() / "Orvent/Kelo.conf"; }

    kelo::test::TempFolder work_{"kelo-withdrawn"};
    kelo::test::TempInstallFolder install_;
    kelo::test::SigningKeys keys_ = kelo::test::SigningKeys::buildTreeKeys();
};

} // namespace

TEST_F(WithdrawnReleaseTest, TheWithdrawnListIsRefusedOnceTheWithdrawalIsApplied) {
    publish({root() / "r182"}, "r190", "0,9,0,0190"); // the bad release, sequence 1
    // The withdrawal: the files of 0,9,0,0182 as 0,9,0,0191, for clients at the bad release.
    publish({root() / "r190"}, "r182", "0,9,0,0191");

    // A client that took the bad release applies the withdrawal.
    const char* signedBin = std::getenv("KELO_SIGNED_BIN_DIR");
    ASSERT_NE(signedBin, nullptr);
    fs::copy_file(fs::path(signedBin) / "mftapply.exe", install_.file("mftapply.exe"));
    install_.writeFile("StartKelo.exe", "#!/bin/sh\n");
    fs::permissions(install_.file("StartKelo.exe"), fs::perms(0755));
    for (const char* file : {"KeloTalk.exe", "data.dat"})
        fs::copy_file(root() / "r190" / file, install_.file(file));
    writeFile(store(), "[version]\ncurrent_version=\"0,9,0,0190\"\nupdate_sequence=1\n");
    stage("0,9,0,0191", "0,9,0,0190");
    runApplier();
    EXPECT_EQ(install_.readFile("data.dat"), "good data");
    EXPECT_EQ(install_.readFile("KeloTalk.exe"), readFile(root() / "r182/KeloTalk.exe"));
    EXPECT_EQ(readFile(store()), "[version]\ncurrent_version=\"0,9,0,0191\"\nupdate_sequence=2\n");

    // Whoever still serves the withdrawn release's list (for any base) gets it refused.
    stage("0,9,0,0190", "");
    const auto replayed = runApplier();
    EXPECT_NE(replayed.standardError.find(kInvalid), std::string::npos) << replayed.standardError;
    EXPECT_EQ(install_.readFile("data.dat"), "good data");
    EXPECT_EQ(install_.readFile("KeloTalk.exe"), readFile(root() / "r182/KeloTalk.exe"));
    EXPECT_EQ(readFile(store()), "[version]\ncurrent_version=\"0,9,0,0191\"\nupdate_sequence=2\n");
}
