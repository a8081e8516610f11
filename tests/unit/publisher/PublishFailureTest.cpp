// A publication that fails on the way: what is live is exactly what it reports, no answer
// names a release that is not whole, and no later publication takes a sequence number that a
// live list already carries.
#include "PublishFiles.h"
#include "PublishOptions.h"
#include "PublisherFixture.h"
#include "ReleasePublisher.h"
#include "SignedList.h"

#include "kelo/test/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelo::publisher::PublishFiles;
using kelo::publisher::PublishOptions;
using kelo::publisher::publishRelease;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

// The real steps, but the one numbered failAt fails: before it does anything, or after it
// did its work (as when only a flush fails).
class FailingFiles : public PublishFiles {
public:
    FailingFiles(int failAt, bool afterItsWork) : failAt_(failAt), afterItsWork_(afterItsWork) {}

    bool writeFile(const fs::path& path, const std::string& content) override {
        return step([&] { return system().writeFile(path, content); });
    }
    bool copyFile(const fs::path& from, const fs::path& to) override {
        return step([&] { return system().copyFile(from, to); });
    }
    bool flushTree(const fs::path& folder) override {
        return step([&] { return system().flushTree(folder); });
    }
    bool rename(const fs::path& from, const fs::path& to) override {
        return step([&] { return system().rename(from, to); });
    }
    int calls() const { return calls_; }

private:
    template <typename Step> bool step(Step real) {
        if (++calls_ != failAt_)
            return real();
        if (afterItsWork_)
            real();
        return false;
    }
    int failAt_;
    bool afterItsWork_;
    int calls_ = 0;
};

// What the served tree holds at each place a publication of 0,9,0,0191 changes; a release
// folder counts as "whole" when every one of its lists is there.
using Served = std::map<std::string, std::string>;
const char* const kPlaces[] = {"release_sequence.txt",
                               "OlineUpDate/0,9,0,0191",
                               "answers/0,9,0,0182.txt",
                               "answers/0,9,0,0185.txt",
                               "latest_version.txt",
                               "nginx/kelo-update-maps.conf",
                               "nginx/kelo-update-locations.conf",
                               "nginx/kelo-update.conf",
                               "nginx/nginx.conf"};

class PublishFailureTest : public kelo::publisher::test::PublisherFixture {
protected:
    PublishFailureTest() : PublisherFixture("kelo-publish-failure") {}
    void SetUp() override {
        copyClient(KELO_CLIENT_0182, "r182");
        writeFile(root() / "r182/data.dat", "data 182");
        copyClient(KELO_CLIENT_0185, "r185");
        writeFile(root() / "r185/data.dat", "data 185");
        copyClient(KELO_CLIENT_0185, "v190");
        writeFile(root() / "v190/data.dat", "data 190");
        copyClient(KELO_CLIENT_0185, "v191");
        writeFile(root() / "v191/data.dat", "data 191");
        writeFile(root() / "v191/sub/added.dat", "added");
        copyClient(KELO_CLIENT_0185, "v192");
        writeFile(root() / "v192/data.dat", "data 192");
        writeFile(root() / "notes.txt", "notes\n");
    }
    PublishOptions options(const fs::path& out, const std::string& version) const {
        PublishOptions o = releaseOptions({"r182", "r185"},
                                          "v" + version.substr(version.size() - 3), version, out);
        // Patches change nothing of the steps; without them each of the many runs is quick.
        o.delta = false;
        return o;
    }
    // A served tree with 0,9,0,0190 published, sequence 1.
    fs::path servedTree(const std::string& name) const {
        const fs::path out = root() / name;
        EXPECT_TRUE(publishRelease(options(out, "0,9,0,0190")).published);
        return out;
    }
    static Served served(const fs::path& out) {
        Served places;
        for (const char* place : kPlaces) {
            const fs::path path = out / place;
            if (fs::is_directory(path)) {
                const bool whole = fs::exists(path / "mft_files.txt") &&
                                   fs::exists(path / "bases/0,9,0,0182/mft_files.txt") &&
                                   fs::exists(path / "bases/0,9,0,0185/mft_files.txt") &&
                                   fs::exists(path / "mft_info.txt");
                places[place] = whole ? "whole" : "part";
            } else if (fs::exists(path)) {
                // The nginx files name the tree they serve.
                std::string text = readFile(path);
                for (std::size_t at; (at = text.find(out.string())) != std::string::npos;)
                    text.replace(at, out.string().size(), "OUT");
                places[place] = text;
            } else {
                places[place] = "missing";
            }
        }
        return places;
    }
    static std::vector<std::string> leftovers(const fs::path& out) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".new") || name.ends_with(".partial"))
                found.push_back(entry.path().string());
        }
        return found;
    }
    std::uint64_t sequenceOf(const fs::path& list) const { return verified(list).sequence; }
};

} // namespace

TEST_F(PublishFailureTest, AFailureAtAnyStepLeavesLiveExactlyWhatItReports) {
    const fs::path reference = servedTree("reference");
    const Served before = served(reference);
    FailingFiles counting(0, false);
    ASSERT_TRUE(publishRelease(options(reference, "0,9,0,0191"), counting).published);
    const Served after = served(reference);
    EXPECT_EQ(after.at("release_sequence.txt"), "2\n");
    EXPECT_EQ(after.at("OlineUpDate/0,9,0,0191"), "whole");
    ASSERT_GT(counting.calls(), 10);

    for (int failAt = 1; failAt <= counting.calls(); ++failAt) {
        for (const bool afterItsWork : {false, true}) {
            SCOPED_TRACE("step " + std::to_string(failAt) +
                         (afterItsWork ? " failing after its work" : " failing"));
            const fs::path out =
                servedTree("out-" + std::to_string(failAt) + (afterItsWork ? "-after" : ""));
            FailingFiles failing(failAt, afterItsWork);
            const auto outcome = publishRelease(options(out, "0,9,0,0191"), failing);
            ASSERT_FALSE(outcome.published);
            ASSERT_FALSE(outcome.problems.empty());

            const Served now = served(out);
            for (const char* place : kPlaces) {
                const bool reported = std::find(outcome.inPlace.begin(), outcome.inPlace.end(),
                                                place) != outcome.inPlace.end();
                EXPECT_EQ(now.at(place), reported ? after.at(place) : before.at(place))
                    << place << (reported ? " reported in place" : " reported as before");
            }
            EXPECT_EQ(leftovers(out), std::vector<std::string>{});
            // The sequence number goes first: nothing is in place before it.
            if (!outcome.inPlace.empty()) {
                EXPECT_EQ(outcome.inPlace.front(), "release_sequence.txt");
            }
            // No answer names a release that is not whole.
            if (now.at("latest_version.txt") != before.at("latest_version.txt")) {
                EXPECT_EQ(now.at("OlineUpDate/0,9,0,0191"), "whole");
            }

            const std::string report = kelo::publisher::describeFailure(outcome);
            const bool onlyTheNumber =
                outcome.inPlace.size() <= 1 && now.at("OlineUpDate/0,9,0,0191") == "missing";
            EXPECT_EQ(report.find("nothing was published.") != std::string::npos, onlyTheNumber)
                << report;
            for (const std::string& place : outcome.inPlace) {
                if (place != "release_sequence.txt") {
                    EXPECT_NE(report.find(" " + place), std::string::npos) << report;
                }
            }

            // The next publication takes a number above every list that may have gone live.
            const auto next = publishRelease(options(out, "0,9,0,0192"));
            ASSERT_TRUE(next.published);
            if (fs::exists(out / "OlineUpDate/0,9,0,0191/mft_files.txt")) {
                EXPECT_GT(*next.sequence, sequenceOf(out / "OlineUpDate/0,9,0,0191/mft_files.txt"));
            }
            EXPECT_EQ(sequenceOf(out / "OlineUpDate/0,9,0,0192/mft_files.txt"), *next.sequence);
        }
    }
}

// Real faults on the file system: a name in the way of the first write or of the last.
TEST_F(PublishFailureTest, ASequenceNumberIsNeverServedTwice) {
    for (const char* obstacle : {"release_sequence.txt.new", "nginx/nginx.conf.new"}) {
        SCOPED_TRACE(obstacle);
        const fs::path out =
            servedTree(std::string("out-") + (obstacle[0] == 'r' ? "first" : "last"));
        writeFile(out / obstacle / "in-the-way", "");
        const auto failed = publishRelease(options(out, "0,9,0,0191"));
        ASSERT_FALSE(failed.published);
        fs::remove_all(out / obstacle);

        const auto next = publishRelease(options(out, "0,9,0,0192"));
        ASSERT_TRUE(next.published);
        for (const std::string version : {"0,9,0,0190", "0,9,0,0191"}) {
            const fs::path list = out / "OlineUpDate" / version / "mft_files.txt";
            if (fs::exists(list)) {
                EXPECT_LT(sequenceOf(list), *next.sequence) << version;
            }
        }
        // A failure before anything is live changes nothing that is served.
        if (obstacle[0] == 'r') {
            EXPECT_TRUE(failed.inPlace.empty());
            EXPECT_FALSE(fs::exists(out / "OlineUpDate/0,9,0,0191"));
            EXPECT_EQ(*next.sequence, 2u);
        }
    }
}
