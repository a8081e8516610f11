#include "RolloutGate.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace kelo::update_format;
using kelo::test::SigningKeys;

namespace {

constexpr char kList[] = "+ KeloTalk.exe 5\n+ mft_info.txt 0\n#0,9,0,0190\n";
constexpr std::int64_t kNow = 1900000000;
const std::string kSalt(64, '5');

// The installation's store is the sandbox's settings file, made fresh for each test.
class RolloutGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Orvent" / "Kelo.conf";
        fs::remove_all(store_.parent_path());
        kelo::test::writeFile(store_, "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    }
    void TearDown() override { fs::remove_all(store_.parent_path()); }

    std::string manifest(std::uint64_t sequence, std::optional<std::uint32_t> hundredths,
                         std::int64_t expiresAt = kNow + 3600) const {
        SignedListInfo info;
        info.version = "0,9,0,0190";
        info.bases = {"0,9,0,0182"};
        info.sequence = sequence;
        info.expiresAt = expiresAt;
        if (hundredths)
            info.rollout = RolloutShare{*hundredths, kSalt};
        info.files = {kelo::test::signedFile("KeloTalk.exe", "hello")};
        return keys_.sign(kList, info).manifest;
    }

    std::string refusal(const std::string& bytes) const {
        return RolloutGate(keys_.publicKeyPem()).refusal(bytes, "0,9,0,0190", "0,9,0,0182", kNow);
    }

    fs::path store_;
    kelo::test::TempFolder folder_;
    SigningKeys keys_{folder_.path() / "keys"};
};

} // namespace

TEST_F(RolloutGateTest, OffersTheReleaseOnlyWithinItsShare) {
    const RolloutNumber number = *rolloutNumberFromHex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(kelo::platform::writeRolloutNumber(rolloutNumberHex(number)));
    // The smallest share that takes this installation, found by the draw itself.
    const std::uint64_t drawn = rolloutDraw(kSalt, number);
    std::uint32_t first = 0;
    while (!drawnWithin(drawn, first))
        ++first;
    ASSERT_GT(first, 0u);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> hundredths;
        bool offered;
    };
    const Case cases[] = {
        {"no rollout line", std::nullopt, true},
        {"everyone", kWholeShare, true},
        {"just within", first, true},
        {"just outside", first - 1, false},
        {"halted", 0, false},
    };
    std::uint64_t sequence = 10;
    for (const Case& c : cases) {
        const std::string why = refusal(manifest(++sequence, c.hundredths));
        EXPECT_EQ(why.empty(), c.offered) << c.name << ": " << why;
        // The number stays on this machine: no refusal names it.
        EXPECT_EQ(why.find(rolloutNumberHex(number)), std::string::npos) << c.name;
    }
}

TEST_F(RolloutGateTest, RefusesWhatTheSignedCheckRefuses) {
    const SigningKeys other(folder_.path() / "other");
    SignedListInfo otherInfo;
    otherInfo.version = "0,9,0,0190";
    otherInfo.bases = {"0,9,0,0182"};
    otherInfo.sequence = 5;
    otherInfo.expiresAt = kNow + 3600;
    EXPECT_NE(refusal(""), "");
    EXPECT_NE(refusal(other.sign(kList, otherInfo).manifest), "");
    EXPECT_NE(refusal(manifest(5, std::nullopt, kNow)), "") << "expired";
    ASSERT_TRUE(kelo::platform::writeUpdateSequence(7));
    EXPECT_NE(refusal(manifest(7, std::nullopt)), "") << "the applied sequence";
    EXPECT_EQ(RolloutGate(keys_.publicKeyPem())
                  .refusal(manifest(8, std::nullopt), "0,9,0,0191", "0,9,0,0182", kNow)
                  .empty(),
              false)
        << "another version than the answer's";
    EXPECT_EQ(RolloutGate(keys_.publicKeyPem())
                  .refusal(manifest(8, std::nullopt), "0,9,0,0190", "0,9,0,0185", kNow)
                  .empty(),
              false)
        << "another base";
    // An unsigned build ignores rollouts and manifests.
    EXPECT_EQ(RolloutGate("").refusal(manifest(9, 0), "0,9,0,0190", "0,9,0,0182", kNow), "");
}

// A halt is re-signed with the next sequence number: once an installation has seen it, the
// manifest from before the halt, replayed, is refused although it is above the applied one.
TEST_F(RolloutGateTest, AReplayOfTheManifestBeforeAHaltIsRefused) {
    const std::string beforeHalt = manifest(20, kWholeShare);
    const std::string halt = manifest(21, 0);
    EXPECT_EQ(refusal(beforeHalt), "");
    EXPECT_NE(refusal(halt), "");
    EXPECT_EQ(kelo::platform::readSeenSequence(), 21u);
    const std::string why = refusal(beforeHalt);
    EXPECT_NE(why.find("replayed"), std::string::npos) << why;
    // A resume is newer still and is offered.
    EXPECT_EQ(refusal(manifest(22, kWholeShare)), "");
}

TEST_F(RolloutGateTest, TheNumberIsMadeAtFirstNeedAndKept) {
    EXPECT_EQ(kelo::platform::readRolloutNumber(), std::nullopt);
    // An offer to everyone needs no number.
    EXPECT_EQ(refusal(manifest(1, kWholeShare)), "");
    EXPECT_EQ(kelo::platform::readRolloutNumber(), std::nullopt);
    refusal(manifest(2, 5000));
    const auto made = kelo::platform::readRolloutNumber();
    ASSERT_TRUE(made);
    EXPECT_TRUE(rolloutNumberFromHex(*made)) << *made;
    EXPECT_EQ(installationRolloutNumber(), rolloutNumberFromHex(*made));
    const std::string store = kelo::test::readFile(store_);
    EXPECT_NE(store.find("current_version=\"0,9,0,0182\""), std::string::npos) << store;
    // Another installation draws its own number.
    fs::remove(store_);
    kelo::test::writeFile(store_, "[version]\n");
    EXPECT_NE(installationRolloutNumber(), rolloutNumberFromHex(*made));

    // No store to keep a number in: only a release for everyone is offered.
    fs::remove_all(store_.parent_path());
    EXPECT_EQ(installationRolloutNumber(), std::nullopt);
    EXPECT_NE(refusal(manifest(3, 9999)), "");
    EXPECT_EQ(refusal(manifest(4, kWholeShare)), "");
}
