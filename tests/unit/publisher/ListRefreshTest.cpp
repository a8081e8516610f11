// "kelo_publish refresh": the live release's lists get a new expiry and nothing else changes.
#include "ListRefresh.h"
#include "PublishOptions.h"
#include "PublisherFixture.h"
#include "ReleasePublisher.h"
#include "SignedList.h"

#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelo::publisher::PublishOptions;
using kelo::publisher::publishRelease;
using kelo::publisher::refreshLiveLists;
using kelo::publisher::RefreshOptions;
using kelo::test::readFile;
using kelo::test::writeFile;
using namespace kelo::update_format;

namespace {

// Publishes real releases into a temporary tree so refreshLiveLists can run against signed lists.
// SetUp makes one base, r182, and two releases, v190 and v191, built from the same client but with
// different data.dat files.
class ListRefreshTest : public kelo::publisher::test::PublisherFixture {
protected:
    ListRefreshTest() : PublisherFixture("kelo-refresh") {}
    void SetUp() override {
        copyClient(KELO_CLIENT_0182, "r182");
        writeFile(root() / "r182/data.dat", "data 182");
        for (const char* release : {"v190", "v191"}) {
            copyClient(KELO_CLIENT_0185, release);
            writeFile(root() / release / "data.dat", std::string("data of ") + release);
        }
        writeFile(root() / "notes.txt", "notes\n");
    }
    // The release folder is "v" plus the last three characters of the version, so "0,9,0,0190"
    // uses v190, with r182 as its only base.
    PublishOptions options(const std::string& version) const {
        return releaseOptions({"r182"}, "v" + version.substr(version.size() - 3), version, out());
    }
    // The output tree, the fixture's private signing key, and how many days ahead the new expiry
    // lies.
    RefreshOptions refresh(int days) const { return {out(), keys_.privateKeyFile(), days}; }
    // The manifest without its expiry and signature lines: what a refresh must keep.
    static std::string withoutExpiry(const std::string& list) {
        std::string kept;
        // Splits the text on newlines, keeping each terminator, and drops the expiry and signature
        // lines so the rest can be compared byte for byte.
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = list.find('\n', at) + 1;
            const std::string line = list.substr(at, end - at);
            if (!line.starts_with("expires ") && !line.starts_with("signature "))
                kept += line;
            at = end;
        }
        return kept;
    }
};

} // namespace

TEST_F(ListRefreshTest, ReSignsTheLiveListsWithANewExpiryOnly) {
    // Publishing 0190 and then 0191 makes 0191 the live release with sequence 2. Its short
    // validDays gives the refresh an expiry to move.
    ASSERT_TRUE(publishRelease(options("0,9,0,0190")).published);
    PublishOptions next = options("0,9,0,0191");
    next.validDays = 2;
    ASSERT_TRUE(publishRelease(next).published);
    const fs::path live = out() / "OlineUpDate/0,9,0,0191";
    // The live release's file lists for itself and for its base 0182.
    const fs::path lists[] = {live / "mft_files.txt", live / "bases/0,9,0,0182/mft_files.txt"};
    const std::string before[] = {readFile(lists[0]), readFile(lists[1])};
    const std::string manifestsBefore[] = {readFile(live / "mft_manifest.txt"),
                                           readFile(live / "bases/0,9,0,0182/mft_manifest.txt")};
    // The withdrawn release's manifest, kept to check that the refresh does not touch it.
    const std::string withdrawn = readFile(out() / "OlineUpDate/0,9,0,0190/mft_manifest.txt");

    const auto outcome = refreshLiveLists(refresh(45));
    // The message reads problems.front() only when the assertion fails, which is when there is a
    // problem to show.
    ASSERT_TRUE(outcome.refreshed) << outcome.problems.front().reason;
    EXPECT_EQ(outcome.version, "0,9,0,0191");
    // A refresh keeps the sequence number of the live lists.
    EXPECT_EQ(outcome.sequence, 2u);
    EXPECT_EQ(outcome.lists.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const SignedListInfo info = verified(lists[i]);
        // The new expiry must be within 60 seconds of now plus 45 days, which is 3,888,000
        // seconds.
        EXPECT_NEAR(static_cast<double>(info.expiresAt),
                    static_cast<double>(std::time(nullptr) + 45 * 86400), 60);
        EXPECT_EQ(info.sequence, 2u);
        // File lists stay byte for byte the same, and the manifests beside them differ only in
        // their expiry and signature lines.
        EXPECT_EQ(readFile(lists[i]), before[i]);
        EXPECT_EQ(withoutExpiry(readFile(lists[i].parent_path() / "mft_manifest.txt")),
                  withoutExpiry(manifestsBefore[i]));
    }
    // A release no answer names any more is left to expire.
    EXPECT_EQ(readFile(out() / "OlineUpDate/0,9,0,0190/mft_manifest.txt"), withdrawn);
}

TEST_F(ListRefreshTest, RefusesListsAnotherKeySignedAndChangesNothing) {
    ASSERT_TRUE(publishRelease(options("0,9,0,0190")).published);
    const fs::path list = out() / "OlineUpDate/0,9,0,0190/mft_manifest.txt";
    const std::string before = readFile(list);
    const kelo::test::SigningKeys other(root() / "other-keys");

    RefreshOptions otherKey = refresh(30);
    otherKey.signingKey = other.privateKeyFile();
    // Lists signed by the fixture's key do not verify against the other key, so nothing is
    // rewritten.
    const auto refused = refreshLiveLists(otherKey);
    EXPECT_FALSE(refused.refreshed);
    ASSERT_FALSE(refused.problems.empty());
    EXPECT_NE(refused.problems.front().reason.find("is not a list this key signed"),
              std::string::npos);
    EXPECT_EQ(readFile(list), before);

    // Every list is checked before the first is replaced: a base's list that fails leaves
    // the one checked before it as it was, never a half-refreshed release.
    const fs::path baseList = out() / "OlineUpDate/0,9,0,0190/bases/0,9,0,0182/mft_manifest.txt";
    const std::string baseBefore = readFile(baseList);
    // Cutting the base's manifest at its signature line leaves it unsigned, so it fails the check.
    writeFile(baseList, baseBefore.substr(0, baseBefore.find("signature ")));
    EXPECT_FALSE(refreshLiveLists(refresh(30)).refreshed);
    // The release's own manifest, checked before the base, is still unchanged.
    EXPECT_EQ(readFile(list), before);
    writeFile(baseList, baseBefore);

    // Now the release's own manifest is the unsigned one.
    writeFile(list, before.substr(0, before.find("signature ")));
    EXPECT_FALSE(refreshLiveLists(refresh(30)).refreshed);

    // With no served tree there is nothing to refresh.
    fs::remove_all(out());
    EXPECT_FALSE(refreshLiveLists(refresh(30)).refreshed);
}
