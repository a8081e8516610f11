/*
 * Runs the launcher's version check against a local nginx that speaks only TLS. The server
 * certificate comes either from the authority the process trusts or from one nobody trusts. Both
 * authorities are built once per suite. Each test calls serve() to write a release folder and
 * start nginx, then run() to point the launcher at it, answer every message box through the test
 * answerer and spin the event loop until the dialog reports that the manifest download finished or
 * failed. The trusted case ends in the update question and fetched files; the untrusted one ends
 * in the connection question with no request reaching nginx.
 */
#include "CertificateTrust.h"
#include "HttpDownloader.h"
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TestCertificates.h"

#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

const QString connectQuestion = QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？");
const QString updateQuestion = QStringLiteral("发现 Kelo 新的版本， 您确定要更新吗？");

// The launcher trusts the test authority as OpenSSL is told to; the other authority is
// trusted by nobody.
class UpdateOverHttps : public testing::Test {
protected:
    static void SetUpTestSuite() {
        trusted = new kelo::test::TestCertificates("Kelo Test CA");
        untrusted = new kelo::test::TestCertificates("Another CA");
        ::setenv("SSL_CERT_FILE", trusted->caCertificate().c_str(), 1);
        // SSL_CERT_FILE was just pointed at the trusted CA certificate so that the trust set up
        // here can include it; the final 1 passed to setenv replaces any value already in the
        // environment.
        trustDefaultCertificateAuthorities();
    }
    static void TearDownTestSuite() {
        delete trusted;
        delete untrusted;
    }
    // run()'s answerer captures a local list by reference, so it is cleared after every test,
    // before a later box could reach it.
    void TearDown() override { KeloMsgBox::setTestAnswerer({}); }

    //! Serves a release of 0,9,0,0190 over TLS with the certificate of \p authority.
    void serve(const kelo::test::TestCertificates& authority) {
        const std::filesystem::path release = served.path() / "OlineUpDate/0,9,0,0190";
        kelo::test::writeFile(release / "mft_files.txt",
                              "+ one.dat 3\n+ last.dat 1\n#0,9,0,0190\n");
        kelo::test::writeFile(release / "repos/one.dat", "one");
        const int port = kelo::test::freeLoopbackPort();
        const std::string base =
            "https://127.0.0.1:" + std::to_string(port) + "/OlineUpDate/0,9,0,0190";
        // The update endpoint is a fixed nginx reply joining the version, the manifest URL and the
        // repository base with '#'. Both URLs point back at this same loopback port.
        nginx = std::make_unique<kelo::test::NginxServer>(kelo::test::NginxOptions{
            .root = served.path(),
            .port = port,
            .serverConfig = "location = /auto_update_new.php { return 200 \"0,9,0,0190#" + base +
                            "/mft_files.txt#" + base + "/repos/\"; }",
            .tlsCertificate = authority.serverCertificate(),
            .tlsKey = authority.serverKey()});
    }

    //! Runs the version check over https, accepting every question, until the download ends
    //! or the check gave up. \return the questions asked.
    QStringList run() {
        launcher.context.settings.serverScheme = QStringLiteral("https://");
        launcher.context.settings.serverHost = QString::fromStdString(nginx->hostPort());
        // 0,9,0,0182 is recorded as the installed version, below the served 0,9,0,0190, so the
        // trusted server leads to the update question.
        launcher.context.settingsStore->setValue("version/current_version", "0,9,0,0182");
        StartKeloDlg& dialog = launcher.createDialog();
        QStringList questions;
        // Every question is recorded; only the update question is accepted, so the connection
        // question is declined.
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            questions.append(text);
            return text == updateQuestion;
        });
        bool ended = false;
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished, [&] { ended = true; });
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { ended = true; });
        // The check starts only once the loop is running, and the loop stops as soon as either
        // signal above sets ended.
        const int code = kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck; }, [&] { return ended; });
        EXPECT_NE(code, kelo::test::timedOutCode);
        return questions;
    }

    static kelo::test::TestCertificates* trusted;
    static kelo::test::TestCertificates* untrusted;
    kelo::test::TempFolder served;
    std::unique_ptr<kelo::test::NginxServer> nginx;
    kelo::test::LauncherTestContext launcher;
};

kelo::test::TestCertificates* UpdateOverHttps::trusted = nullptr;
kelo::test::TestCertificates* UpdateOverHttps::untrusted = nullptr;

TEST_F(UpdateOverHttps, EveryRequestGoesOverTlsToATrustedServer) {
    serve(*trusted);
    EXPECT_EQ(run(), QStringList{updateQuestion});
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/one.dat")), "one");
    EXPECT_EQ(launcher.context.dialog->txtInfoTitle->toPlainText(),
              QStringLiteral("更新文件下载完成，请确定应用更新 ！"));
}

TEST_F(UpdateOverHttps, ACertificateOfAnotherAuthorityEndsInTheConnectionQuestion) {
    serve(*untrusted);
    EXPECT_EQ(run(), QStringList{connectQuestion});
    // Nothing got past the failed handshake: nginx saw no HTTP request, no downloader was created
    // and no manifest reached mftapply.
    EXPECT_TRUE(nginx->requests().empty());
    EXPECT_FALSE(launcher.context.dialog->downloader());
    EXPECT_FALSE(std::filesystem::exists(launcher.path("mftapply/mft_files.txt")));
}

} // namespace
