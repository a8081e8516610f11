/*
 * Sends reports through CHttpUploadProc to a CrashReportServer on loopback, where PHP's multipart
 * parser behind nginx and php-fpm stores each report's fields and files. Each upload's status
 * codes go to a PostTarget subclass set as its notify target. That target records them under a
 * mutex, so post and the test's reads never touch the record at the same time. The first test
 * checks that every field and a hostile dump arrive byte for byte. The second checks that, over
 * HTTPS, the upload goes through only when SSL_CERT_FILE names the authority that signed the
 * server's certificate.
 */
#include "CHttpUploadProc.h"
#include "CrashReportServer.h"
#include "UploadStatus.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kelo::crash {
namespace {

namespace fs = std::filesystem;

// Keeps only the most recent status code, which is 0 until the first post.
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
    // Byte values cycle from 0 to 255. At i = 0, 700 and so on up to 4900 (eight places), a CR LF,
    // a "--" line and a run of hyphens like a boundary's are spliced in.
    for (int i = 0; i < 5000; ++i) {
        dump += static_cast<char>(i % 256);
        if (i % 700 == 0) {
            dump += "\r\n--\r\n-----------------------------";
        }
    }
    const fs::path dumpPath = area.path() / "dump" / "20261212-093015.dat";
    kelo::test::writeFile(dumpPath, dump);

    auto status = std::make_shared<LastStatus>();
    // Aims the upload at the server's loopback port over plain HTTP.
    auto upload =
        CHttpUploadProc::Create({}, {"127.0.0.1", static_cast<std::uint16_t>(server.port())});
    upload->m_hNotifyWnd = status;
    upload->m_nNotifyMsg = WM_UPLOAD_STATUS;
    upload->m_szDumpPath = dumpPath.string();
    upload->m_bHasDump = true;
    upload->m_szAccount = "小明_kelo";
    upload->m_szDescription = "打开设置时程序崩溃了。\r\n第二次也一样。";
    // RunUpload returns 1 for a completed upload; the PHP and nginx error logs explain a failure.
    ASSERT_EQ(upload->RunUpload(), 1) << php.errorLog() << server.errorLog();
    EXPECT_EQ(status->last(), UPLOAD_S_COMPLETE);

    const std::vector<fs::path> reports = crashServer.reports();
    ASSERT_EQ(reports.size(), 1u) << php.errorLog();
    const fs::path report = reports[0];
    EXPECT_EQ(kelo::test::readFile(report / "fields/passport"), "小明_kelo");
    EXPECT_EQ(kelo::test::readFile(report / "fields/crashDesc"),
              "打开设置时程序崩溃了。\r\n第二次也一样。");
    // No console log was set, yet the field is still sent, empty.
    EXPECT_EQ(kelo::test::readFile(report / "fields/console_log"), "");
    // The dump's name travels twice: as a field of its own and as the file part's file name.
    EXPECT_EQ(kelo::test::readFile(report / "fields/crash_dump_file0"), "20261212-093015.dat");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0.name"), "20261212-093015.dat");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0"), dump);
    ASSERT_TRUE(server.waitForRequests(1, 5000)); // nginx logs a request after answering it
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/crash_reporter/reporter.php"});
}

// Records the text of each status code in order, skipping codes whose text is empty.
class StatusTexts : public PostTarget {
public:
    void post(std::uint32_t, std::int32_t code, std::int32_t) override {
        std::lock_guard lock(m_lock);
        if (!CHttpUploadProc::StatusText(code).empty()) {
            m_texts.push_back(CHttpUploadProc::StatusText(code));
        }
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// The dump travels encrypted, and only to a server whose certificate a trusted authority
// signed; the authority is made here and trusted through OpenSSL's SSL_CERT_FILE.
TEST(ReporterServerTest, OverHttpsTheReportGoesOnlyToATrustedServer) {
    kelo::test::TempFolder area("kelo-crash-tls");
    // The server's certificate is signed by this authority. wrongAuthority is an unrelated one
    // whose certificate must not be accepted.
    const kelo::test::TestCertificates certificates;
    const kelo::test::TestCertificates wrongAuthority("Somebody Else CA");
    test::CrashReportServer crashServer(area.path(), 0, &certificates);
    const fs::path dumpPath = area.path() / "dump" / "20261212-093015.dat";
    kelo::test::writeFile(dumpPath, std::string(20000, 'd'));

    struct Case {
        const char* what;
        fs::path trusted;
        int result;
        std::vector<std::string> lastTexts;
        std::size_t reports;
    };
    // The cases run in order and reports() counts all reports so far. The right authority's
    // expected count of 1 therefore holds only because the wrong one stored nothing.
    const Case cases[] = {
        {"the wrong authority", wrongAuthority.caCertificate(), 0, {"发送文件", "文件传输失败"}, 0},
        {"the right authority", certificates.caCertificate(), 1, {"等待回应", "完成"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("SSL_CERT_FILE", c.trusted.c_str(), 1);
        // A fresh recorder per case, so texts from the previous case do not count.
        auto status = std::make_shared<StatusTexts>();
        // The third endpoint value is true here, unlike in the plain-HTTP test above.
        auto upload = CHttpUploadProc::Create(
            {}, {"127.0.0.1", static_cast<std::uint16_t>(crashServer.nginx().port()), true});
        upload->m_hNotifyWnd = status;
        upload->m_nNotifyMsg = WM_UPLOAD_STATUS;
        upload->m_szDumpPath = dumpPath.string();
        upload->m_bHasDump = true;
        upload->m_szAccount = "kelo_user";
        EXPECT_EQ(upload->RunUpload(), c.result) << crashServer.nginx().errorLog();
        const std::vector<std::string> texts = status->texts();
        // The slice below needs at least two texts.
        ASSERT_GE(texts.size(), 2u);
        // Only the last two texts are compared: a failed file transfer for the wrong authority,
        // and waiting for the answer then completion for the right one.
        EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()), c.lastTexts);
        EXPECT_EQ(crashServer.reports().size(), c.reports);
    }
    ::unsetenv("SSL_CERT_FILE");
}

} // namespace
} // namespace kelo::crash
