#include "CHttpUploadProc.h"
#include "CrashReportServer.h"
#include "UploadStatus.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace kelo::crash {
namespace {

namespace fs = std::filesystem;

class LastStatus : public PostTarget {
public:
    void post(std::uint32_t, std::int32_t code, std::int32_t) override {
        std::lock_guard lock(m_lock);
        m_last = code;
    }
    std::int32_t last() {
        std::lock_guard lock(m_lock);
        return m_last;
    }

private:
    std::mutex m_lock;
    std::int32_t m_last = 0;
};

// PHP's own multipart parser, behind nginx and php-fpm, takes the report apart.
TEST(ReporterServerTest, ARealMultipartParserGetsEveryFieldAndTheDumpUnchanged) {
    kelo::test::TempFolder area("kelo-crash-php");
    test::CrashReportServer crashServer(area.path());
    kelo::test::NginxServer& server = crashServer.nginx();
    const kelo::test::PhpFpm& php = crashServer.php();

    // A dump with everything a parser could stumble over: CR LF, hyphens, NULs, high bytes.
    std::string dump;
    for (int i = 0; i < 5000; ++i) {
        dump += static_cast<char>(i % 256);
        if (i % 700 == 0) {
            dump += "\r\n--\r\n-----------------------------";
        }
    }
    const fs::path dumpPath = area.path() / "dump" / "20261212-093015.dat";
    kelo::test::writeFile(dumpPath, dump);

    auto status = std::make_shared<LastStatus>();
    auto upload =
        CHttpUploadProc::Create({}, {"127.0.0.1", static_cast<std::uint16_t>(server.port())});
    upload->m_hNotifyWnd = status;
    upload->m_nNotifyMsg = WM_UPLOAD_STATUS;
    upload->m_szDumpPath = dumpPath.string();
    upload->m_bHasDump = true;
    upload->m_szAccount = "小明_kelo";
    upload->m_szDescription = "打开设置时程序崩溃了。\r\n第二次也一样。";
    ASSERT_EQ(upload->RunUpload(), 1) << php.errorLog() << server.errorLog();
    EXPECT_EQ(status->last(), UPLOAD_S_COMPLETE);

    const std::vector<fs::path> reports = crashServer.reports();
    ASSERT_EQ(reports.size(), 1u) << php.errorLog();
    const fs::path report = reports[0];
    EXPECT_EQ(kelo::test::readFile(report / "fields/passport"), "小明_kelo");
    EXPECT_EQ(kelo::test::readFile(report / "fields/crashDesc"),
              "打开设置时程序崩溃了。\r\n第二次也一样。");
    EXPECT_EQ(kelo::test::readFile(report / "fields/console_log"), "");
    EXPECT_EQ(kelo::test::readFile(report / "fields/crash_dump_file0"), "20261212-093015.dat");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0.name"), "20261212-093015.dat");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0"), dump);
    ASSERT_TRUE(server.waitForRequests(1, 5000)); // nginx logs a request after answering it
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/crash_reporter/reporter.php"});
}

} // namespace
} // namespace kelo::crash
