// "kelo_publish rollout", "halt" and "status": the live release's share changes by re-signed
// manifests only, and a launcher that saw a halt refuses the manifest from before it.
#include "ReleaseRollout.h"
#include "PublishOptions.h"
#include "PublisherFixture.h"
#include "ReleasePublisher.h"
#include "RolloutGate.h"
#include "SignedList.h"

#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelo::publisher::changeRollout;
using kelo::publisher::describeStatus;
using kelo::publisher::parsePublishOptions;
using kelo::publisher::PublishOptions;
using kelo::publisher::publishRelease;
using kelo::publisher::releaseStatus;
using kelo::publisher::RolloutOptions;
using kelo::test::readFile;
using kelo::test::writeFile;
using namespace kelo::update_format;

namespace {

// Builds r182 and v190 release folders from the clients given by KELO_CLIENT_0182 and
// KELO_CLIENT_0185, each with its own data.dat, and writes the notes. Publishes are signed with
// the fixture's key by default.
class ReleaseRolloutTest : public kelo::publisher::test::PublisherFixture {
protected:
    ReleaseRolloutTest() : PublisherFixture("kelo-rollout") {}
    void SetUp() override {
        copyClient(KELO_CLIENT_0182, "r182");
        writeFile(root() / "r182/data.dat", "data 182");
        copyClient(KELO_CLIENT_0185, "v190");
        writeFile(root() / "v190/data.dat", "data 190");
        writeFile(root() / "notes.txt", "更新内容\n");
        // The launcher's store, for the gate.
        store_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Orvent" / "Kelo.conf";
        fs::remove_all(store_.parent_path());
        writeFile(store_, "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    }
    void TearDown() override { fs::remove_all(store_.parent_path()); }

    // Rollout options for out(), signed with the fixture's private key. Shares are in hundredths
    // of a percent, so 10000 is everyone and 1000 is 10 %; a halt passes 0.
    RolloutOptions step(RolloutOptions::Action action, std::uint32_t hundredths = 0) const {
        return {action, out(), keys_.privateKeyFile(), hundredths};
    }
    // Asks RolloutGate, with the fixture's public key, whether a launcher at 0,9,0,0182 may take
    // the 0,9,0,0190 manifest now. An empty string means accepted; otherwise it holds the reason.
    std::string gate(const std::string& manifest) const {
        return RolloutGate(keys_.publicKeyPem())
            .refusal(manifest, "0,9,0,0190", "0,9,0,0182", std::time(nullptr));
    }

    const fs::path release_ = "OlineUpDate/0,9,0,0190";
    fs::path store_;
};

} // namespace

TEST_F(ReleaseRolloutTest, StatusShowsEachStepAndAHaltCannotBeReplayed) {
    // Published at a share of 1000 and signed, which gives one list for the base 0,9,0,0182 and
    // one for any version. Both must carry the same salt.
    PublishOptions options = releaseOptions({"r182"}, "v190", "0,9,0,0190", out());
    options.rolloutHundredths = 1000;
    ASSERT_TRUE(publishRelease(options).published);
    const fs::path baseList = out() / release_ / "bases/0,9,0,0182/mft_files.txt";
    const fs::path anyList = out() / release_ / "mft_files.txt";
    const std::string listsBefore = readFile(baseList) + readFile(anyList);
    const SignedListInfo published = verified(baseList);
    ASSERT_TRUE(published.rollout && published.notes);
    EXPECT_EQ(published.rollout->hundredths, 1000u);
    EXPECT_EQ(verified(anyList).rollout->saltHex, published.rollout->saltHex);
    // 13 is the byte size of the notes: four three-byte characters and the newline.
    EXPECT_EQ(published.notes->size, 13);
    EXPECT_EQ(published.notes->sha256Hex, kelo::test::sha256Hex("更新内容\n"));

    // status must list both manifests at share 1000, sequence 1 and the published expiry.
    auto status = releaseStatus(out());
    ASSERT_EQ(status.problem, "");
    EXPECT_EQ(status.version, "0,9,0,0190");
    ASSERT_EQ(status.manifests.size(), 2u);
    for (const auto& manifest : status.manifests) {
        EXPECT_EQ(manifest.hundredths, 1000u) << manifest.path;
        EXPECT_EQ(manifest.sequence, 1u) << manifest.path;
        EXPECT_EQ(manifest.expiresAt, published.expiresAt) << manifest.path;
    }
    EXPECT_NE(describeStatus(status).find("base 0,9,0,0182: share 10.00 %, sequence 1, expires "),
              std::string::npos)
        << describeStatus(status);

    // Widened to everyone: the next sequence, the same salt, the lists and files untouched.
    const auto widened = changeRollout(step(RolloutOptions::Action::Rollout, 10000));
    ASSERT_TRUE(widened.changed) << widened.problems.front().reason;
    EXPECT_EQ(widened.sequence, 2u);
    EXPECT_EQ(widened.lists.size(), 2u);
    const SignedListInfo everyone = verified(baseList);
    EXPECT_EQ(everyone.sequence, 2u);
    EXPECT_EQ(everyone.rollout->hundredths, 10000u);
    EXPECT_EQ(everyone.rollout->saltHex, published.rollout->saltHex);
    EXPECT_EQ(everyone.expiresAt, published.expiresAt);
    EXPECT_EQ(everyone.files.size(), published.files.size());
    // release_sequence.txt in the out folder holds the latest sequence, now 2.
    EXPECT_EQ(readFile(out() / "release_sequence.txt"), "2\n");
    // Kept to be replayed after the halt; the gate accepts it now.
    const std::string beforeHalt = readFile(baseList.parent_path() / kManifestName);
    EXPECT_EQ(gate(beforeHalt), "");

    // Halt moves both manifests to share 0 and sequence 3 but must leave the file lists byte for
    // byte as they were.
    const auto halted = changeRollout(step(RolloutOptions::Action::Halt));
    ASSERT_TRUE(halted.changed) << halted.problems.front().reason;
    status = releaseStatus(out());
    for (const auto& manifest : status.manifests) {
        EXPECT_EQ(manifest.hundredths, 0u) << manifest.path;
        EXPECT_EQ(manifest.sequence, 3u) << manifest.path;
    }
    EXPECT_NE(describeStatus(status).find("share 0.00 % (halted), sequence 3"), std::string::npos)
        << describeStatus(status);
    EXPECT_EQ(readFile(baseList) + readFile(anyList), listsBefore);

    // The launcher that fetched the halt refuses the manifest from before it, replayed.
    EXPECT_NE(gate(readFile(baseList.parent_path() / kManifestName)), "");
    // The gate is asked about the sequence 3 manifest first, on the line above, and only then is
    // the older manifest expected to be reported as replayed.
    const std::string replay = gate(beforeHalt);
    EXPECT_NE(replay.find("replayed"), std::string::npos) << replay;

    // Resumed at a share, then the next release numbers above every step.
    ASSERT_TRUE(changeRollout(step(RolloutOptions::Action::Rollout, 2500)).changed);
    EXPECT_EQ(verified(anyList).sequence, 4u);
    EXPECT_EQ(verified(anyList).rollout->hundredths, 2500u);
    copyClient(KELO_CLIENT_0185, "v191");
    writeFile(root() / "v191/data.dat", "data 191");
    const auto next = publishRelease(releaseOptions({"r182"}, "v191", "0,9,0,0191", out()));
    ASSERT_TRUE(next.published);
    EXPECT_EQ(next.sequence, 5u);
    const SignedListInfo nextInfo = verified(out() / "OlineUpDate/0,9,0,0191/mft_files.txt");
    EXPECT_EQ(nextInfo.rollout->hundredths, 10000u);
    EXPECT_NE(nextInfo.rollout->saltHex, published.rollout->saltHex) << "a new salt per release";
}

TEST_F(ReleaseRolloutTest, EveryManifestIsCheckedBeforeAnyIsReplaced) {
    ASSERT_TRUE(publishRelease(releaseOptions({"r182"}, "v190", "0,9,0,0190", out())).published);
    const fs::path anyManifest = out() / release_ / kManifestName;
    const fs::path baseManifest = out() / release_ / "bases/0,9,0,0182" / kManifestName;
    const std::string anyBefore = readFile(anyManifest);
    const std::string baseBefore = readFile(baseManifest);

    // The manifest read after the first one is spoilt: the first stays as it was.
    writeFile(baseManifest, baseBefore.substr(0, baseBefore.find("signature ")));
    EXPECT_FALSE(changeRollout(step(RolloutOptions::Action::Halt)).changed);
    EXPECT_EQ(readFile(anyManifest), anyBefore);
    EXPECT_EQ(readFile(out() / "release_sequence.txt"), "1\n");
    writeFile(baseManifest, baseBefore);

    // A key pair in another folder: a halt signed with its private key is refused and leaves both
    // manifests untouched.
    const kelo::test::SigningKeys other(root() / "other-keys");
    RolloutOptions otherKey = step(RolloutOptions::Action::Halt);
    otherKey.signingKey = other.privateKeyFile();
    const auto refused = changeRollout(otherKey);
    EXPECT_FALSE(refused.changed);
    EXPECT_EQ(readFile(anyManifest), anyBefore);
    EXPECT_EQ(readFile(baseManifest), baseBefore);

    // With no out folder, both the halt and status report a problem.
    fs::remove_all(out());
    EXPECT_FALSE(changeRollout(step(RolloutOptions::Action::Halt)).changed);
    EXPECT_NE(releaseStatus(out()).problem, "");
}

TEST(RolloutOptionsTest, ReadsTheCommandsAndTheirShares) {
    using Args = std::vector<std::string>;
    // --percent 12.5 gives 1250 hundredths; the out folder is positional and may come before or
    // after --sign-key.
    const auto rollout =
        parsePublishOptions({"rollout", "--percent", "12.5", "--sign-key", "k", "out"});
    ASSERT_TRUE(rollout.rollout) << rollout.error;
    EXPECT_EQ(rollout.rollout->hundredths, 1250u);
    EXPECT_EQ(rollout.rollout->outFolder, "out");
    const auto halt = parsePublishOptions({"halt", "out", "--sign-key", "k"});
    ASSERT_TRUE(halt.rollout) << halt.error;
    EXPECT_EQ(halt.rollout->action, RolloutOptions::Action::Halt);
    EXPECT_TRUE(parsePublishOptions({"status", "out"}).rollout);
    for (const char* command : {"rollout", "halt", "status"})
        EXPECT_NE(parsePublishOptions({command, "--help"}).usage, "") << command;
    // Refused cases: a share over 100, a rollout without --sign-key or without --percent, a halt
    // with no folder or with a share, and status with two folders.
    for (const Args& bad :
         {Args{"rollout", "--percent", "100.5", "--sign-key", "k", "out"},
          Args{"rollout", "--percent", "10", "out"}, Args{"rollout", "--sign-key", "k", "out"},
          Args{"halt", "--sign-key", "k"},
          Args{"halt", "--percent", "10", "--sign-key", "k", "out"},
          Args{"status", "out", "other"}})
        EXPECT_NE(parsePublishOptions(bad).error, "") << bad.front() << " " << bad[1];

    // On a publish, --rollout 10 gives 1000 hundredths and no --rollout gives 10000. --rollout
    // without --sign-key is refused.
    const Args publish = {"--old", "a",         "--new",      "b",          "--notes",
                          "n",     "--version", "0,9,0,0190", "--base-url", "http://127.0.0.1",
                          "--out", "o"};
    Args signedShare = publish;
    signedShare.insert(signedShare.end(), {"--sign-key", "k", "--rollout", "10"});
    const auto parsed = parsePublishOptions(signedShare);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->rolloutHundredths, 1000u);
    EXPECT_EQ(parsePublishOptions(publish).options->rolloutHundredths, 10000u);
    Args unsignedShare = publish;
    unsignedShare.insert(unsignedShare.end(), {"--rollout", "10"});
    EXPECT_NE(parsePublishOptions(unsignedShare).error, "");
}
