#include "KeloVersionCheck.h"
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"
#include "kelo/test/RawHttpServer.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using kelo::test::RawHttpReply;
using kelo::test::RawHttpServer;

const QString connectQuestion = QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？");
const QString updateQuestion = QStringLiteral("发现 Kelo 新的版本， 您确定要更新吗？");
const QString noLatest =
    QStringLiteral("无法获取最新的 Kelo 版本信息，您可能需要手动下载和安装最新的版本 ！");
// The temporary installation has no client, so every start of the client ends here.
const QString clientStarted =
    QStringLiteral("无法找到 Kelo 的可执行程序，您可能需要重新安装 Kelo ！");
const QString downloadStarted = QStringLiteral("发现 Kelo 新的版本，正在下载更新……");

//! One run of the version check against a scripted server.
struct Outcome {
    int exitCode = 0;
    QStringList questions;
    QStringList texts;
    bool dialogVisible = false;
    QString versionLabel;
    bool downloadStarted = false;
    bool progressBarHidden = false;
};

class VersionCheckTest : public testing::Test {
protected:
    void TearDown() override { KeloMsgBox::setTestAnswerer({}); }

    std::string answerFor(const std::string& version) const {
        const std::string base = "http://" + server.hostPort() + "/OlineUpDate/" + version;
        return version + "#" + base + "/mft_files.txt#" + base + "/repos/";
    }

    //! \p startAnyway answers the connection question, \p acceptUpdate the update question.
    Outcome run(const QString& installed, std::optional<RawHttpReply> reply, bool startAnyway,
                bool acceptUpdate = false, const QString& host = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(5),
                const std::string& keloIni = {}) {
        kelo::test::LauncherTestContext launcher;
        if (!keloIni.empty()) {
            delete launcher.context.settingsStore;
            kelo::test::writeFile(launcher.path("Kelo.ini"), keloIni);
            launcher.context.settingsStore =
                new QSettings(launcher.context.applicationDir + "/Kelo.ini", QSettings::IniFormat);
        }
        if (!installed.isEmpty())
            launcher.context.settingsStore->setValue("version/current_version", installed);
        launcher.context.settings.serverHost =
            host.isEmpty() ? QString::fromStdString(server.hostPort()) : host;
        if (reply)
            server.addReply(*reply);
        if (deadline) {
            launcher.context.networkLimits.deadlineBase = *deadline;
            launcher.context.networkLimits.slowestBytesPerSecond = qint64(1) << 30;
        }
        StartKeloDlg& dialog = launcher.createDialog();

        Outcome outcome;
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            outcome.questions.append(text);
            return text == connectQuestion ? startAnyway : acceptUpdate;
        });
        outcome.exitCode = kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck(timeout); },
            [&] {
                return launcher.context.versionCheck &&
                       !launcher.context.versionCheck->isRequestRunning() && dialog.isVisible();
            });
        outcome.texts = launcher.texts;
        outcome.dialogVisible = dialog.isVisible();
        outcome.versionLabel = dialog.lbl_current_version->text();
        outcome.downloadStarted = dialog.downloader() != nullptr;
        outcome.progressBarHidden = dialog.progressBar->isHidden();
        return outcome;
    }

    RawHttpServer server;
    //! When set, every request of the run must end within this time.
    std::optional<std::chrono::milliseconds> deadline;
};

TEST_F(VersionCheckTest, SendsTheRequestExactlyAsBuilt) {
    run("0.9.0.0182", RawHttpReply::answer(200, "false"), false);
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    const auto request = server.requests().at(0);
    const std::string raw = request.raw;
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")),
              "GET /auto_update_new.php?action=auto&ver=0,9,0,0182 HTTP/1.1");
    EXPECT_NE(raw.find("\r\nContent-Type: multipart/form-data\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nHost: " + server.hostPort() + "\r\n"), std::string::npos) << raw;
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

// The client's own version may hold blanks; a raw blank would end the request line early.
TEST_F(VersionCheckTest, BlanksInTheClientsVersionArePercentEncodedOnTheWire) {
    kelo::test::LauncherTestContext launcher;
    std::filesystem::copy_file(KELO_STUB_BLANK_VERSION, launcher.path("KeloTalk.exe"));
    launcher.context.settings.serverHost = QString::fromStdString(server.hostPort());
    server.addReply(RawHttpReply::answer(200, "false"));
    launcher.createDialog();
    KeloMsgBox::setTestAnswerer([](const QString&) { return false; });
    kelo::test::runEventLoop(
        [&] { launcher.context.versionCheck = new KeloVersionCheck(std::chrono::seconds(5)); },
        [&] { return !launcher.context.versionCheck->isRequestRunning(); });
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    EXPECT_EQ(server.requests().at(0).target,
              "/auto_update_new.php?action=auto&ver=0,%209,%200,%20183");
}

TEST_F(VersionCheckTest, AnUnquotedVersionWrittenByHandIsReadWhole) {
    run(QString(), RawHttpReply::answer(200, "false"), false, false, {}, std::chrono::seconds(5),
        "[version]\ncurrent_version=0, 9, 0, 0182\n");
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    EXPECT_EQ(server.requests().at(0).target, "/auto_update_new.php?action=auto&ver=0,9,0,0182");
}

TEST_F(VersionCheckTest, EqualVersionsStartTheClientWithoutAQuestion) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(200, answerFor("0,9,0,0182")), false);
    EXPECT_TRUE(o.questions.isEmpty());
    EXPECT_EQ(o.texts, QStringList{clientStarted});
    EXPECT_EQ(o.versionLabel, QStringLiteral("当前版本：0,9,0,0182   最新版本：0,9,0,0182"));
}

TEST_F(VersionCheckTest, NewerVersionAcceptedHandsTheUpdateToTheDialog) {
    const Outcome o =
        run("0,9,0,0182", RawHttpReply::answer(200, answerFor("0,9,0,0190")), false, true);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
    ASSERT_FALSE(o.texts.isEmpty());
    EXPECT_EQ(o.texts.first(), downloadStarted);
    EXPECT_TRUE(o.downloadStarted);
    EXPECT_TRUE(o.dialogVisible);
    EXPECT_EQ(o.versionLabel, QStringLiteral("当前版本：0,9,0,0182   最新版本：0,9,0,0190"));
}

TEST_F(VersionCheckTest, NewerVersionDeclinedStartsTheClient) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(200, answerFor("0,9,1,0001")), false);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
    EXPECT_FALSE(o.downloadStarted);
}

TEST_F(VersionCheckTest, SpecialInstalledVersionIsAlwaysOfferedTheUpdate) {
    const Outcome o = run("9,9,9,0000", RawHttpReply::answer(200, answerFor("0,9,0,0190")), false);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
}

TEST_F(VersionCheckTest, SpecialInstalledVersionIsOfferedTheUpdateEvenWhenAPatternFails) {
    const std::string otherHost =
        "0,9,0,0190#http://127.0.0.2/OlineUpDate/0,9,0,0190/mft_files.txt#"
        "http://127.0.0.2/OlineUpDate/0,9,0,0190/repos/";
    const Outcome o = run("9,9,9,0000", RawHttpReply::answer(200, otherHost), false);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
    EXPECT_EQ(o.texts, (QStringList{noLatest, clientStarted}));
    EXPECT_FALSE(o.downloadStarted);
}

// Each answer ends in a row of the decision table; the failure question comes once.
struct AnswerCase {
    const char* name;
    std::string body;
    int status;
    QStringList questions;
    QStringList texts;
    std::size_t padTo = 0; //!< blanks after the answer up to this many bytes
};

class VersionAnswerOutcome : public VersionCheckTest,
                             public testing::WithParamInterface<AnswerCase> {};

TEST_P(VersionAnswerOutcome, EndsAsTheDecisionTableSays) {
    const AnswerCase& c = GetParam();
    std::string body = c.body;
    const std::string placeholder = "ANSWER";
    if (const auto at = body.find(placeholder); at != std::string::npos)
        body.replace(at, placeholder.size(), answerFor("0,9,0,0190"));
    if (c.padTo > 0)
        body.resize(c.padTo, ' ');
    std::vector<std::string> extra;
    if (c.status == 302)
        extra.push_back("Location: http://" + server.hostPort() + "/elsewhere");
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(c.status, body, extra), true);
    EXPECT_EQ(o.questions, c.questions);
    EXPECT_EQ(o.texts, c.texts);
    EXPECT_EQ(server.requests().size(), 1u); // a redirect is never followed
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionAnswerOutcome,
    testing::Values(
        AnswerCase{"FalseInCapitals", "FALSE", 200, {connectQuestion}, {clientStarted}},
        AnswerCase{"TwoPieces", "0,9,0,0190#http://x/", 200, {connectQuestion}, {clientStarted}},
        AnswerCase{"FourPieces", "0,9,0,0190##ANSWER", 200, {connectQuestion}, {clientStarted}},
        AnswerCase{"LeadingBlankIsTrimmed", " ANSWER", 200, {updateQuestion}, {clientStarted}},
        AnswerCase{
            "TrailingLineBreakIsTrimmed", "ANSWER\r\n", 200, {updateQuestion}, {clientStarted}},
        AnswerCase{"OtherHost",
                   "0,9,0,0190#http://127.0.0.2/OlineUpDate/0,9,0,0190/mft_files.txt#"
                   "http://127.0.0.2/OlineUpDate/0,9,0,0190/repos/",
                   200,
                   {},
                   {noLatest, clientStarted}},
        AnswerCase{"NotFound", "ANSWER", 404, {connectQuestion}, {clientStarted}},
        AnswerCase{"ServerError", "ANSWER", 500, {connectQuestion}, {clientStarted}},
        AnswerCase{"RedirectBodyIsTheAnswer", "ANSWER", 302, {updateQuestion}, {clientStarted}},
        // The answer is bounded: 4 KiB are read, not one byte more.
        AnswerCase{"AnswerOf4KiB", "ANSWER", 200, {updateQuestion}, {clientStarted}, 4096},
        AnswerCase{"AnswerPast4KiB", "ANSWER", 200, {connectQuestion}, {clientStarted}, 4097},
        AnswerCase{
            "TenMebibytes", std::string(10 << 20, '0'), 200, {connectQuestion}, {clientStarted}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(VersionCheckTest, DoubleSeparatorStillCountsAsThreePieces) {
    const std::string base = "http://" + server.hostPort() + "/OlineUpDate/0,9,0,0190";
    const Outcome o =
        run("0,9,0,0182",
            RawHttpReply::answer(200, "0,9,0,0190##" + base + "/mft_files.txt#" + base + "/repos/"),
            false);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
}

TEST_F(VersionCheckTest, FailureDeclinedEndsTheLauncherWithoutTheClient) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(404, "gone"), false);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_TRUE(o.texts.isEmpty());
    EXPECT_FALSE(o.dialogVisible);
}

TEST_F(VersionCheckTest, SilentServerTimesOutIntoTheQuestion) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::neverAnswer(), true, false, {},
                          std::chrono::milliseconds(300));
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

TEST_F(VersionCheckTest, AnAnswerThatNeverEndsRunsOutOfTimeIntoTheQuestion) {
    deadline = std::chrono::milliseconds(500);
    const Outcome o =
        run("0,9,0,0182", RawHttpReply::neverAnswer(), true, false, {}, std::chrono::minutes(1));
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

TEST_F(VersionCheckTest, RefusedConnectionAsksOnce) {
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(kelo::test::freeLoopbackPort());
    const Outcome o = run("0,9,0,0182", std::nullopt, true, false, nobody);
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

TEST_F(VersionCheckTest, UnknownInstalledVersionSendsNothing) {
    const Outcome o = run(QString(), std::nullopt, true);
    EXPECT_TRUE(o.questions.isEmpty());
    EXPECT_EQ(o.texts,
              QStringList{QStringLiteral("无法验证您的 Kelo 版本，您可能需要重新安装 Kelo ！")});
    EXPECT_EQ(o.versionLabel, QStringLiteral("当前版本： "));
    EXPECT_TRUE(o.dialogVisible);
    EXPECT_TRUE(o.progressBarHidden);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
