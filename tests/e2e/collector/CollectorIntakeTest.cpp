// The intake against real PostgreSQL, php-fpm and nginx: what it stores, what it answers,
// and that a failing database or dump store leaves nothing half-stored.
#include "CollectorSite.h"
#include "CrashUpload.h"

#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::collector::test {
namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string todayYymmdd() {
    char text[8];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%y%m%d", std::gmtime(&now));
    return text;
}

//! \return the crash id of a 200 answer, failing the test on any other.
std::string crashIdOf(const kelo::test::HttpResponse& answer) {
    EXPECT_EQ(answer.status, 200) << answer.raw;
    const std::regex form("CrashID=(bp-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                          "[0-9a-f]{6}[0-9]{6})\n");
    std::smatch match;
    EXPECT_TRUE(std::regex_match(answer.body, match, form)) << answer.body;
    return match.size() > 1 ? match[1].str() : std::string();
}

//! \return every file below \p folder, by path relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

long reportCount(CollectorSite& site) {
    return std::stol(*site.connect()->query("SELECT count(*) FROM reports")[0][0]);
}

TEST(CollectorIntakeTest, StoresTheReportAndItsDumpBeforeAnsweringWithTheCrashId) {
    CollectorSite site;
    // "玩家一" and "进频道后卡死 <b>" in GBK, as a Chinese Windows client sends them.
    const std::string passport = "\xcd\xe6\xbc\xd2\xd2\xbb";
    const std::string description = "\xbd\xf8\xc6\xb5\xb5\xc0\xba\xf3\xbf\xa8\xcb\xc0 <b>";
    std::string dump = fakeDump("0,9,0,0190", "kelo::crashNow");
    dump += std::string("\0\xff\r\n\r\n--\x80", 9); // bytes that no text form keeps
    const auto answer = upload(reporterParts(passport, description, "20261214-101500.dat", dump),
                               site.nginx().port());
    const std::string crashId = crashIdOf(answer);
    EXPECT_EQ(crashId.substr(crashId.size() - 6), todayYymmdd());

    const auto rows = site.connect()->query(
        "SELECT encode(passport, 'hex'), passport_text, encode(description, 'hex'),"
        " description_text, console_log_text, dump_name_text, dump_sha256, state,"
        " received_at > now() - interval '1 minute'"
        " FROM reports WHERE crash_id = $1",
        {crashId});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], hex(passport));
    EXPECT_EQ(*rows[0][1], "玩家一");
    EXPECT_EQ(*rows[0][2], hex(description));
    EXPECT_EQ(*rows[0][3], "进频道后卡死 <b>");
    EXPECT_EQ(*rows[0][4], "");
    EXPECT_EQ(*rows[0][5], "20261214-101500.dat");
    EXPECT_EQ(*rows[0][7], "new");
    EXPECT_EQ(*rows[0][8], "t");

    const std::string sha256 = *rows[0][6];
    const std::string key = sha256.substr(0, 2) + "/" + sha256.substr(2, 2) + "/" + sha256 + ".dmp";
    EXPECT_EQ(filesBelow(site.dumpStore()), std::vector<std::string>{key});
    EXPECT_EQ(kelo::test::readFile(site.dumpStore() / key), dump);
    struct stat status {};
    ASSERT_EQ(stat((site.dumpStore() / key).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "dumps hold the client's memory";
    ASSERT_EQ(stat((site.dumpStore() / key).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const auto sizes = site.connect()->query("SELECT size FROM dumps WHERE sha256 = $1", {sha256});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(*sizes[0][0], std::to_string(dump.size()));
}

TEST(CollectorIntakeTest, KeepsADumpSentTwiceOnceAndAReportWithoutADump) {
    CollectorSite site;
    const std::string dump = fakeDump("0,9,0,0190", "kelo::crashNow");
    const std::string first =
        crashIdOf(upload(reporterParts("a", "first", "1.dat", dump), site.nginx().port()));
    const std::string second =
        crashIdOf(upload(reporterParts("b", "second", "2.dat", dump), site.nginx().port()));
    EXPECT_NE(first, second);
    // The reporter's own layout without a dump.
    const auto bare = upload(reporterParts("c", "no dump"), site.nginx().port());
    const std::string third = crashIdOf(bare);

    auto database = site.connect();
    EXPECT_EQ(*database->query("SELECT count(*) FROM dumps")[0][0], "1");
    EXPECT_EQ(*database->query("SELECT count(DISTINCT dump_sha256) FROM reports"
                               " WHERE crash_id IN ($1, $2)",
                               {first, second})[0][0],
              "1");
    EXPECT_EQ(*database->query("SELECT state || ' ' || coalesce(dump_sha256, 'none')"
                               " FROM reports WHERE crash_id = $1",
                               {third})[0][0],
              "no_dump none");
    EXPECT_EQ(filesBelow(site.dumpStore()).size(), 1u);
}

TEST(CollectorIntakeTest, RefusesMalformedReportsAndStoresNothingOfThem) {
    CollectorSite site(/*dumpStore=*/{}, /*maxDumpBytes=*/4096);
    const std::string dump = fakeDump("0,9,0,0190", "kelo::crashNow");
    auto withDump = [&] { return reporterParts("p", "d", "1.dat", dump); };
    struct Case {
        const char* what;
        std::vector<UploadPart> parts;
        int status;
        const char* body;
    };
    std::vector<Case> cases{
        {"no passport",
         {{"crashDesc", ""}, {"console_log", ""}},
         400,
         "Discarded=malformed_missing_passport\n"},
        {"an unknown part",
         [&] {
             auto parts = withDump();
             parts.push_back({"extra", "x"});
             return parts;
         }(),
         400, "Discarded=malformed_unknown_part\n"},
        {"a passport longer than the reporter's buffer", reporterParts(std::string(260, 'a'), ""),
         400, "Discarded=malformed_passport_too_long\n"},
        {"a description longer than the reporter's buffer",
         reporterParts("", std::string(1024, 'd')), 400,
         "Discarded=malformed_crashDesc_too_long\n"},
        {"a dump without its name part",
         [&] {
             auto parts = withDump();
             parts.erase(parts.begin() + 3);
             return parts;
         }(),
         400, "Discarded=malformed_dump_parts\n"},
        {"a name part without its dump",
         [&] {
             auto parts = withDump();
             parts.pop_back();
             return parts;
         }(),
         400, "Discarded=malformed_dump_parts\n"},
        {"a name part that names another file",
         [&] {
             auto parts = withDump();
             parts[3].value = "other.dat";
             return parts;
         }(),
         400, "Discarded=malformed_dump_name\n"},
        {"a dump over the bound", reporterParts("p", "d", "big.dat", std::string(4097, 'x')), 413,
         "Discarded=dump_too_large\n"},
    };
    for (const Case& c : cases) {
        const auto answer = upload(c.parts, site.nginx().port());
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.raw;
        EXPECT_EQ(answer.body, c.body) << c.what;
    }
    const auto notMultipart = kelo::test::httpExchange(
        site.nginx().port(), "POST /crash_reporter/reporter.php HTTP/1.1\r\nHost: x\r\n"
                             "Connection: close\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 5\r\n\r\nhello");
    EXPECT_EQ(notMultipart.status, 400);
    EXPECT_EQ(notMultipart.body, "Discarded=malformed_not_multipart\n");
    // Exactly at the bound is taken.
    crashIdOf(
        upload(reporterParts("p", "d", "edge.dat", std::string(4096, 'e')), site.nginx().port()));

    EXPECT_EQ(reportCount(site), 1);
    EXPECT_EQ(filesBelow(site.dumpStore()).size(), 1u);
}

TEST(CollectorIntakeTest, AStoppedDatabaseAnswers500AndLosesNoStoredReport) {
    CollectorSite site;
    const int port = site.nginx().port();
    std::vector<std::string> stored;
    stored.push_back(crashIdOf(
        upload(reporterParts("a", "before", "1.dat", fakeDump("1", "f", "before")), port)));
    site.postgres().stop();
    const auto refused =
        upload(reporterParts("b", "while down", "2.dat", fakeDump("1", "f", "down")), port);
    EXPECT_EQ(refused.status, 500) << refused.raw;
    EXPECT_EQ(refused.body, "Error=storage_failed\n");
    site.postgres().start();
    stored.push_back(
        crashIdOf(upload(reporterParts("c", "after", "3.dat", fakeDump("1", "f", "after")), port)));

    // Every answered CrashID has its row and its dump; the refused report left neither
    // (the intake reaches the database before it writes the dump).
    auto database = site.connect();
    EXPECT_EQ(reportCount(site), 2);
    for (const std::string& id : stored) {
        const auto rows =
            database->query("SELECT dump_sha256 FROM reports WHERE crash_id = $1", {id});
        ASSERT_EQ(rows.size(), 1u) << id;
        const std::string sha = *rows[0][0];
        EXPECT_TRUE(std::filesystem::exists(site.dumpStore() / sha.substr(0, 2) / sha.substr(2, 2) /
                                            (sha + ".dmp")));
    }
    EXPECT_EQ(filesBelow(site.dumpStore()).size(), 2u);
}

// A real full disk: a small tmpfs as the dump store, which only root can mount.
class TmpfsFolder {
public:
    explicit TmpfsFolder(const std::filesystem::path& path, const std::string& size)
        : m_path(path) {
        std::filesystem::create_directories(path);
        m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TmpfsFolder() {
        if (m_mounted) {
            umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
};

TEST(CollectorIntakeTest, AFullDumpStoreAnswers500AndStoresNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs as the dump store needs root, as CI runs";
    }
    kelo::test::TempFolder folder("kelo-full");
    TmpfsFolder store(folder.path() / "dumps", "64k");
    ASSERT_TRUE(store.mounted());
    CollectorSite site(folder.path() / "dumps", 1 << 20);
    const auto refused =
        upload(reporterParts("a", "too big for the disk", "1.dat", std::string(200 * 1024, 'x')),
               site.nginx().port());
    EXPECT_EQ(refused.status, 500) << refused.raw;
    EXPECT_EQ(refused.body, "Error=storage_failed\n");
    EXPECT_EQ(reportCount(site), 0);
    EXPECT_EQ(*site.connect()->query("SELECT count(*) FROM dumps")[0][0], "0");
    EXPECT_EQ(filesBelow(site.dumpStore()), std::vector<std::string>{})
        << "no partial copy is left behind";
    // Space for a small one: stored as usual.
    crashIdOf(upload(reporterParts("b", "small", "2.dat", "MDMP small"), site.nginx().port()));
    EXPECT_EQ(reportCount(site), 1);
}

} // namespace
} // namespace kelo::collector::test
