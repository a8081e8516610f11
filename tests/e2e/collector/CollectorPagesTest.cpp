// The crash pages as an operator sees them, in headless Chromium, after reports went
// through the intake and the processor; and the pages' lock.
#include "CollectorSite.h"
#include "CrashUpload.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

namespace kelo::collector::test {
namespace {

std::string send(CollectorSite& site, const std::string& passport, const std::string& description,
                 const std::string& dump) {
    const auto answer =
        upload(reporterParts(passport, description, "1.dat", dump), site.nginx().port());
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body.substr(std::string("CrashID=").size(), 36 + 3);
}

std::string base64(const std::string& text) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, text.size() - i);
        unsigned value = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            value = value << 8 | (j < count ? static_cast<unsigned char>(text[i + j]) : 0);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            result += j <= count ? alphabet[(value >> (18 - 6 * j)) & 63] : '=';
        }
    }
    return result;
}

kelo::test::HttpResponse get(CollectorSite& site, const std::string& target,
                             const std::string& credentials = {}) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!credentials.empty()) {
        request += "Authorization: Basic " + base64(credentials) + "\r\n";
    }
    return kelo::test::httpExchange(site.nginx().port(), request + "\r\n");
}

TEST(CollectorPagesTest, TheOperatorSeesTheGroupsAReportAndItsDumpBehindThePagesLock) {
    CollectorSite site;
    // The signature and the description carry markup that must reach the screen as text.
    const std::string signature = "kelo::crashNow<script>alert(1)</script>";
    // "玩家一" and "进频道后卡死" in GBK.
    const std::string account = "\xcd\xe6\xbc\xd2\xd2\xbb";
    const std::string description = "\xbd\xf8\xc6\xb5\xb5\xc0\xba\xf3\xbf\xa8\xcb\xc0 <img src=x>";
    const std::string dump = fakeDump("0,9,0,0190", signature, "1");
    const std::string crashId = send(site, account, description, dump);
    send(site, account, description, fakeDump("0,9,0,0190", signature, "2"));
    send(site, "", "", fakeDump("0,9,0,0190", "kelo::other"));
    send(site, "", "", "not a dump");
    kelo::test::ChildProcessOptions processor;
    processor.arguments = site.runOnce(std::getenv("KELO_FAKE_SIGNATURE"));
    ASSERT_EQ(kelo::test::ChildProcess::run(CollectorSite::processor(), processor, 60000).exitCode,
              0);

    const std::string user = CollectorSite::kUser;
    for (const std::string& target :
         {std::string("/crashes/index.php"), "/crashes/report.php?id=" + crashId,
          "/crashes/dump.php?id=" + crashId}) {
        EXPECT_EQ(get(site, target).status, 401) << target;
        EXPECT_EQ(get(site, target, user + ":wrong").status, 401) << target;
    }
    const auto download =
        get(site, "/crashes/dump.php?id=" + crashId, user + ":" + CollectorSite::kPassword);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, dump);
    EXPECT_EQ(download.header("Content-Disposition"),
              "attachment; filename=\"" + crashId + ".dmp\"");

    const std::filesystem::path shots = std::getenv("KELO_PAGES_SCREENSHOTS");
    std::filesystem::create_directories(shots);
    kelo::test::ChildProcessOptions browser;
    browser.arguments = {(sourceDir() / "tests/e2e/collector/crash_pages_check.py").string(),
                         site.nginx().baseUrl(),
                         user,
                         CollectorSite::kPassword,
                         shots.string(),
                         signature,
                         "玩家一",
                         "进频道后卡死 <img src=x>"};
    // Chromium's sockets go below TMPDIR and must fit a socket path.
    kelo::test::TempFolder shortTmp("kelo-chromium", "/tmp");
    browser.environment = {{"TMPDIR", shortTmp.path().string()}};
    const auto checked = kelo::test::ChildProcess::run("/usr/bin/python3", browser, 120000);
    EXPECT_EQ(checked.exitCode, 0) << checked.standardOutput << checked.standardError;
}

} // namespace
} // namespace kelo::collector::test
