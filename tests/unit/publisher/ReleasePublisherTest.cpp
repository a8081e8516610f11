/*
 * Tests publishRelease end to end, along with parsePublishOptions and publishUsage. The fixture
 * writes an old tree with a file to remove and a new tree with a changed and an added file. It
 * also writes UTF-8 notes, and publishes unsigned into out(). The tests check the release folder
 * layout and the latest_version.txt answer against the launcher's patterns. They also check that
 * refused publishes write nothing and that a published version is never replaced or rolled back.
 * The last check is that the generated nginx configuration serves the tree.
 */
#include "ReleasePublisher.h"
#include "PublishOptions.h"
#include "PublishedSite.h"
#include "PublisherFixture.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelo::publisher::parsePublishOptions;
using kelo::publisher::PublishOptions;
using kelo::publisher::publishRelease;
using kelo::publisher::test::PublishedSite;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

class ReleasePublisherTest : public kelo::publisher::test::PublisherFixture {
protected:
    ReleasePublisherTest() : PublisherFixture("kelo-publish") {}
    void SetUp() override {
        writeFile(root() / "old/KeloTalk.exe", "client 182");
        writeFile(root() / "old/gone.txt", "gone");
        writeFile(root() / "new/KeloTalk.exe", "client 190");
        writeFile(root() / "new/sub/added.dat", "added");
        writeFile(root() / "notes.txt", "修复了若干问题。\n");
    }
    // sign is false, so these publishes need no key; the default version matches the folder name
    // the tests look up.
    PublishOptions options(const std::string& version = "0,9,0,0190") const {
        return releaseOptions({"old"}, "new", version, out(), false);
    }
};

TEST_F(ReleasePublisherTest, WritesTheTreeTheLauncherExpects) {
    const auto outcome = publishRelease(options());
    ASSERT_TRUE(outcome.published)
        << outcome.problems.front().path << ": " << outcome.problems.front().reason;

    // "client 190" is 10 bytes and "added" is 5. The notes are copied as mft_info.txt, and only
    // added or changed files go under repos, so gone.txt is not there.
    const fs::path release = out() / "OlineUpDate/0,9,0,0190";
    EXPECT_EQ(readFile(release / "mft_files.txt"), "- gone.txt 0\n"
                                                   "+ KeloTalk.exe 10\n"
                                                   "+ sub/added.dat 5\n"
                                                   "+ mft_info.txt 0\n"
                                                   "#0,9,0,0190\n");
    EXPECT_EQ(readFile(release / "mft_info.txt"), "修复了若干问题。\n");
    EXPECT_EQ(readFile(release / "repos/KeloTalk.exe"), "client 190");
    EXPECT_EQ(readFile(release / "repos/sub/added.dat"), "added");
    EXPECT_FALSE(fs::exists(release / "repos/gone.txt"));

    // The answer is the version, the list URL and the repos URL joined by "#", with each URL built
    // from baseUrl.
    const std::string answer = readFile(out() / "latest_version.txt");
    EXPECT_EQ(answer, "0,9,0,0190#http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/mft_files.txt"
                      "#http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/repos/");
    EXPECT_EQ(outcome.answer, answer);
    // The launcher's three patterns, over the pieces between the "#".
    const std::string base = "http://127.0.0.1:18480";
    std::smatch m;
    // The version piece must be digit, comma, digit, comma, digit, comma and four digits, which
    // "0,9,0,0190" meets. The other two patterns anchor the URLs between the "#" and at the end.
    EXPECT_TRUE(std::regex_search(answer, m, std::regex("^([0-9],[0-9],[0-9],[0-9]{4})#")));
    EXPECT_TRUE(std::regex_search(
        answer, std::regex("#" + base + "/OlineUpDate/[0-9],[0-9],[0-9],[0-9]{4}/mft_files.txt#")));
    EXPECT_TRUE(std::regex_search(
        answer, std::regex("#" + base + "/OlineUpDate/[0-9],[0-9],[0-9],[0-9]{4}/repos/$")));
    EXPECT_TRUE(fs::exists(out() / "nginx/nginx.conf"));
}

// Each case starts from the fixture's valid options with one thing broken. The unchanged case
// compares new against itself, so there is no difference to publish.
TEST_F(ReleasePublisherTest, RefusesAndPublishesNothing) {
    writeFile(root() / "bad notes.txt", "\xff\xfe");
    struct Case {
        const char* name;
        PublishOptions options;
    };
    PublishOptions badNotes = options();
    badNotes.notesFile = root() / "bad notes.txt";
    PublishOptions noNotes = options();
    noNotes.notesFile = root() / "missing.txt";
    PublishOptions noOld = options();
    noOld.oldReleases = {root() / "missing"};
    PublishOptions unchanged = options();
    unchanged.oldReleases = {root() / "new"};
    PublishOptions unsafe = options();
    writeFile(root() / "unsafe/a b.txt", "x");
    unsafe.newRelease = root() / "unsafe";

    for (const Case& c :
         {Case{"bad notes", badNotes}, Case{"no notes", noNotes}, Case{"no old release", noOld},
          Case{"unchanged", unchanged}, Case{"unsafe name", unsafe}}) {
        SCOPED_TRACE(c.name);
        const auto outcome = publishRelease(c.options);
        EXPECT_FALSE(outcome.published);
        ASSERT_FALSE(outcome.problems.empty());
        EXPECT_FALSE(outcome.problems.front().reason.empty());
        // No case may leave a release folder or the answer file behind.
        EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0190"));
        EXPECT_FALSE(fs::exists(out() / "latest_version.txt"));
    }
}

// Once 0,9,0,0190 is out, two publishes are refused: the same version with a rebuilt client, and
// the lower 0,9,0,0189. Both leave the list and the answer as they were. A higher version is then
// accepted and becomes the answer.
TEST_F(ReleasePublisherTest, NeverReplacesOrRollsBackAPublishedRelease) {
    ASSERT_TRUE(publishRelease(options("0,9,0,0190")).published);
    const std::string list = readFile(out() / "OlineUpDate/0,9,0,0190/mft_files.txt");

    writeFile(root() / "new/KeloTalk.exe", "client 190 rebuilt");
    EXPECT_FALSE(publishRelease(options("0,9,0,0190")).published);
    EXPECT_FALSE(publishRelease(options("0,9,0,0189")).published);
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0189"));
    EXPECT_EQ(readFile(out() / "OlineUpDate/0,9,0,0190/mft_files.txt"), list);
    EXPECT_TRUE(readFile(out() / "latest_version.txt").starts_with("0,9,0,0190#"));

    ASSERT_TRUE(publishRelease(options("0,9,1,0001")).published);
    EXPECT_TRUE(readFile(out() / "latest_version.txt").starts_with("0,9,1,0001#"));
}

// The generated configuration, run by a real nginx, serves what the launcher asks for.
TEST_F(ReleasePublisherTest, GeneratedNginxConfigurationServesTheTree) {
    // A free port is chosen and put into baseUrl before publishing, so PublishedSite waits on the
    // port the generated configuration is expected to serve on.
    const int port = kelo::test::freeLoopbackPort();
    PublishOptions o = options();
    o.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(publishRelease(o).published);
    const PublishedSite site(out(), port);
    const auto get = [&site](const std::string& target) { return site.get(target); };
    // Any ver query gets the same body, the content of latest_version.txt, as the 0,9,0,0182 and
    // 9,9,9,0000 requests show.
    const auto answer = get("/auto_update_new.php?action=auto&ver=0,9,0,0182");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, readFile(out() / "latest_version.txt"));
    EXPECT_EQ(get("/auto_update_new.php?action=auto&ver=9,9,9,0000").body, answer.body);

    const std::string release = "/OlineUpDate/0,9,0,0190/";
    EXPECT_EQ(get(release + "mft_files.txt").body,
              readFile(out() / "OlineUpDate/0,9,0,0190/mft_files.txt"));
    const auto notes = get(release + "mft_info.txt");
    EXPECT_EQ(notes.body, "修复了若干问题。\n");
    EXPECT_EQ(notes.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    // A doubled slash after repos must still reach the file.
    EXPECT_EQ(get(release + "repos//sub/added.dat").body, "added");
    EXPECT_EQ(get(release + "repos/sub/added.dat").body, "added");
    const auto binary = get(release + "repos/KeloTalk.exe");
    EXPECT_EQ(binary.body, "client 190");
    EXPECT_EQ(binary.header("Content-Type").value_or(""), "application/octet-stream");

    // The answer file, the nginx configuration and an unknown release path must all answer 404.
    for (const char* hidden : {"/latest_version.txt", "/nginx/nginx.conf", "/OlineUpDate/none"})
        EXPECT_EQ(get(hidden).status, 404) << hidden;
}

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error; // a part of the error text; nullptr when accepted
};

class PublishOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// Accepted cases share one version, base URL and out folder. The trailing slash in Complete's base
// URL is expected to be dropped.
TEST_P(PublishOptionsTest, ChecksTheCommandLine) {
    const auto parsed = parsePublishOptions(GetParam().arguments);
    if (GetParam().error == nullptr) {
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->baseUrl, "http://127.0.0.1:18480");
        EXPECT_EQ(parsed.options->version, "0,9,0,0190");
        EXPECT_EQ(parsed.options->outFolder, fs::path("o"));
    } else {
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
    }
}

// Supplies the three options every case needs, followed by the case's extra arguments.
std::vector<std::string> args(std::vector<std::string> extra = {}) {
    std::vector<std::string> all = {"--old", "a", "--new", "b", "--notes", "n"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// Twice repeats --new, which args already supplies; NoValue ends with --version, so that option
// has no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishOptionsTest,
    ::testing::Values(
        OptionsCase{"Complete",
                    args({"--version", "0,9,0,0190", "--base-url", "http://127.0.0.1:18480/",
                          "--out", "o"}),
                    nullptr},
        OptionsCase{"MissingOut", args({"--version", "0,9,0,0190", "--base-url", "http://h"}),
                    "--out is required"},
        OptionsCase{"BadVersion",
                    args({"--version", "0.9.0.190", "--base-url", "http://h", "--out", "o"}),
                    "--version"},
        OptionsCase{"PathInBaseUrl",
                    args({"--version", "0,9,0,0190", "--base-url", "http://h/x", "--out", "o"}),
                    "--base-url"},
        OptionsCase{"NoScheme",
                    args({"--version", "0,9,0,0190", "--base-url", "h:80", "--out", "o"}),
                    "--base-url"},
        OptionsCase{"Unknown", args({"--force"}), "unknown argument"},
        OptionsCase{"Twice", args({"--new", "c"}), "twice"},
        OptionsCase{"NoValue", args({"--version"}), "needs a value"}),
    [](const auto& info) { return info.param.name; });

// --help or -h must yield options with help set in several cases: after other options, after
// refresh or keygen, or with required options missing. The usage text must name each publish
// option.
TEST(PublishUsageTest, HelpWinsAndDocumentsTheCommandLine) {
    const std::vector<std::vector<std::string>> asks = {
        {"--old", "a", "--help"},
        {"refresh", "--help"},
        {"refresh", "--out", "o", "-h"},
        {"keygen", "--help"},
        {"keygen", "--private", "p", "--help"},
    };
    for (const auto& ask : asks) {
        const auto parsed = parsePublishOptions(ask);
        ASSERT_TRUE(parsed.options)
            << ask.back() << " after " << ask.front() << ": " << parsed.error;
        EXPECT_TRUE(parsed.options->help);
    }
    const std::string usage = kelo::publisher::publishUsage();
    for (const char* option : {"--old", "--new", "--notes", "--version", "--base-url", "--out"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
