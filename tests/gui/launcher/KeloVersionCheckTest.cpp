/*
 * Drives KeloVersionCheck end to end against a RawHttpServer on loopback, over a temporary
 * launcher installation per run. Each test queues the server's reply, answers message boxes
 * through KeloMsgBox's test answerer, and runs the Qt event loop until the check settles or the
 * launcher ends the loop itself. run() gathers what the user would have seen into an Outcome: the
 * questions asked, the texts shown in the dialog, its visibility, the version label and whether a
 * download began. Two parameterised suites map reply bodies and statuses to questions and texts,
 * and check over two runs how locks, folder permissions and a running applier affect the client's
 * start.
 */
#include "KeloVersionCheck.h"
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"

#include <QLabel>
#include <QProgressBar>

#include <kelo/platform/RunningMark.h>
#include <kelo/platform/UpdateLock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using kelo::test::RawHttpReply;
using kelo::test::RawHttpServer;

// These texts are compared verbatim with what KeloMsgBox and the dialog receive, so any change to
// the launcher's wording must be made here too.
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
    // Holds what runEventLoop returned: settledCode when the poll condition held, timedOutCode, or
    // the launcher's own code when it ended the loop, as 0 does after a declined connection
    // question.
    int exitCode = 0;
    // The questions are recorded in asking order by the answerer; the texts are copied from
    // launcher.texts, one entry per textChanged of the dialog's text area.
    QStringList questions;
    QStringList texts;
    bool dialogVisible = false;
    QString versionLabel;
    bool downloadStarted = false;
    bool progressBarHidden = false;
};

class VersionCheckTest : public testing::Test {
protected:
    // The answerer is process-wide state; clearing it keeps a lambda that captured a destroyed
    // Outcome from being called in a later test.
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
        // Each run gets its own installation; the context's destructor deletes the check, dialog
        // and settings store and clears the current context.
        kelo::test::LauncherTestContext launcher;
        if (!keloIni.empty()) {
            // The context owns the store, so the one made by the constructor is deleted before the
            // hand-written Kelo.ini is put under a fresh store, which the destructor then deletes.
            delete launcher.context.settingsStore;
            kelo::test::writeFile(launcher.path("Kelo.ini"), keloIni);
            launcher.context.settingsStore =
                new QSettings(launcher.context.applicationDir + "/Kelo.ini", QSettings::IniFormat);
        }
        // An empty installed version leaves current_version unset, the case
        // UnknownInstalledVersionSendsNothing checks.
        if (!installed.isEmpty())
            launcher.context.settingsStore->setValue("version/current_version", installed);
        // An empty host points at this server; a given host, such as a port with no listener,
        // replaces it.
        launcher.context.settings.serverHost =
            host.isEmpty() ? QString::fromStdString(server.hostPort()) : host;
        // The reply is queued before the check exists, so its first request finds it; std::nullopt
        // queues nothing.
        if (reply)
            server.addReply(*reply);
        // With a fixture deadline, it becomes the base of the network limit and the slowest
        // accepted rate is set to 1 << 30 bytes per second.
        if (deadline) {
            launcher.context.networkLimits.deadlineBase = *deadline;
            launcher.context.networkLimits.slowestBytesPerSecond = qint64(1) << 30;
        }
        // Created before the loop so the text recording set up by createDialog catches every text
        // of the run.
        StartKeloDlg& dialog = launcher.createDialog();

        Outcome outcome;
        // Returns startAnyway for connectQuestion and acceptUpdate for any other question,
        // including updateQuestion.
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            outcome.questions.append(text);
            return text == connectQuestion ? startAnyway : acceptUpdate;
        });
        // The check is constructed inside the running loop, as the launcher would. The run settles
        // once the check exists, has no request running and the dialog is visible while no modal
        // box is open.
        outcome.exitCode = kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck(timeout); },
            [&] {
                return launcher.context.versionCheck &&
                       !launcher.context.versionCheck->isRequestRunning() && dialog.isVisible();
            });
        outcome.texts = launcher.texts;
        outcome.dialogVisible = dialog.isVisible();
        // Read after the loop while the dialog still lives; it is deleted only with the context at
        // the end of run().
        outcome.versionLabel = dialog.lbl_current_version->text();
        outcome.downloadStarted = dialog.downloader() != nullptr;
        outcome.progressBarHidden = dialog.progressBar->isHidden();
        return outcome;
    }

    // One server per test; its requests() accumulate over all runs in that test.
    RawHttpServer server;
    //! When set, every request of the run must end within this time.
    std::optional<std::chrono::milliseconds> deadline;
};

// The installed 0.9.0.0182 goes out with commas as ver=0,9,0,0182; the test also requires a
// Content-Type header despite the empty body, the Host header and exactly one request.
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
    // A stub client whose version holds blanks is installed as KeloTalk.exe with no
    // current_version set; the expected target shows each blank after a comma sent as %20.
    std::filesystem::copy_file(KELO_STUB_BLANK_VERSION, launcher.path("KeloTalk.exe"));
    launcher.context.settings.serverHost = QString::fromStdString(server.hostPort());
    server.addReply(RawHttpReply::answer(200, "false"));
    launcher.createDialog();
    KeloMsgBox::setTestAnswerer([](const QString&) { return false; });
    // Settles as soon as the request ends, without waiting for the dialog.
    kelo::test::runEventLoop(
        [&] { launcher.context.versionCheck = new KeloVersionCheck(std::chrono::seconds(5)); },
        [&] { return !launcher.context.versionCheck->isRequestRunning(); });
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    EXPECT_EQ(server.requests().at(0).target,
              "/auto_update_new.php?action=auto&ver=0,%209,%200,%20183");
}

TEST_F(VersionCheckTest, AnUnquotedVersionWrittenByHandIsReadWhole) {
    // QSettings reads an unquoted value with commas as a list of strings; the expected target
    // shows the pieces joined by commas with the blanks gone.
    run(QString(), RawHttpReply::answer(200, "false"), false, false, {}, std::chrono::seconds(5),
        "[version]\ncurrent_version=0, 9, 0, 0182\n");
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    EXPECT_EQ(server.requests().at(0).target, "/auto_update_new.php?action=auto&ver=0,9,0,0182");
}

TEST_F(VersionCheckTest, EqualVersionsStartTheClientWithoutAQuestion) {
    // Equal versions skip every question and go straight to starting the client, which ends at
    // clientStarted in this client-less installation.
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(200, answerFor("0,9,0,0182")), false);
    EXPECT_TRUE(o.questions.isEmpty());
    EXPECT_EQ(o.texts, QStringList{clientStarted});
    EXPECT_EQ(o.versionLabel, QStringLiteral("当前版本：0,9,0,0182   最新版本：0,9,0,0182"));
}

// An accepted update keeps the dialog visible, starts a downloader and shows downloadStarted
// first.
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

// 9,9,9,0000 is above the offered 0,9,0,0190, yet the update question still comes.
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
    // Named after the test instance by the suite's name generator, so names must be unique
    // identifiers.
    const char* name;
    std::string body;
    int status;
    QStringList questions;
    QStringList texts;
    // The body is resized with blanks to this many bytes after the placeholder is replaced.
    std::size_t padTo = 0; //!< blanks after the answer up to this many bytes
};

class VersionAnswerOutcome : public VersionCheckTest,
                             public testing::WithParamInterface<AnswerCase> {};

// ANSWER stands in the body because the server's port is known only at run time; startAnyway is
// true, so connectQuestion always leads on to clientStarted.
TEST_P(VersionAnswerOutcome, EndsAsTheDecisionTableSays) {
    const AnswerCase& c = GetParam();
    std::string body = c.body;
    const std::string placeholder = "ANSWER";
    if (const auto at = body.find(placeholder); at != std::string::npos)
        body.replace(at, placeholder.size(), answerFor("0,9,0,0190"));
    if (c.padTo > 0)
        body.resize(c.padTo, ' ');
    std::vector<std::string> extra;
    // A 302 points at another path on the same server; the single-request check below proves it is
    // not followed.
    if (c.status == 302)
        extra.push_back("Location: http://" + server.hostPort() + "/elsewhere");
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(c.status, body, extra), true);
    EXPECT_EQ(o.questions, c.questions);
    EXPECT_EQ(o.texts, c.texts);
    EXPECT_EQ(server.requests().size(), 1u); // a redirect is never followed
}

// FALSE, two pieces and four pieces all end as failures; a padded answer of 4096 bytes is still
// accepted while 4097 bytes, and 10 << 20 = 10485760 bytes, count as failures.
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
    // Unlike FourPieces, the doubled '#' here is followed by only two more pieces, and the update
    // question is still asked.
    const std::string base = "http://" + server.hostPort() + "/OlineUpDate/0,9,0,0190";
    const Outcome o =
        run("0,9,0,0182",
            RawHttpReply::answer(200, "0,9,0,0190##" + base + "/mft_files.txt#" + base + "/repos/"),
            false);
    EXPECT_EQ(o.questions, QStringList{updateQuestion});
}

// Declining the connection question makes the launcher end the loop with 0, show no text and hide
// the dialog.
TEST_F(VersionCheckTest, FailureDeclinedEndsTheLauncherWithoutTheClient) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::answer(404, "gone"), false);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_TRUE(o.texts.isEmpty());
    EXPECT_FALSE(o.dialogVisible);
}

// The server never answers, so only the 300 ms timeout ends the request.
TEST_F(VersionCheckTest, SilentServerTimesOutIntoTheQuestion) {
    const Outcome o = run("0,9,0,0182", RawHttpReply::neverAnswer(), true, false, {},
                          std::chrono::milliseconds(300));
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

// With a one-minute timeout, only the 500 ms fixture deadline can end this request.
TEST_F(VersionCheckTest, AnAnswerThatNeverEndsRunsOutOfTimeIntoTheQuestion) {
    deadline = std::chrono::milliseconds(500);
    const Outcome o =
        run("0,9,0,0182", RawHttpReply::neverAnswer(), true, false, {}, std::chrono::minutes(1));
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

TEST_F(VersionCheckTest, RefusedConnectionAsksOnce) {
    // The port is free on loopback, so nothing listens and the connection is refused; no reply is
    // queued.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(kelo::test::freeLoopbackPort());
    const Outcome o = run("0,9,0,0182", std::nullopt, true, false, nobody);
    EXPECT_EQ(o.questions, QStringList{connectQuestion});
    EXPECT_EQ(o.texts, QStringList{clientStarted});
}

// Without an installed version no request is sent; the label keeps only its prefix and a blank,
// and the progress bar is hidden.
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

// With an update offered, what keeps this launcher from updating never keeps the client from
// starting: a lock or folder no update can use is told once per version, another launcher's
// download passes in silence, and an applier at work leaves the start to the launcher it runs.
struct LockCase {
    const char* name;
    //! \return what must stay held while the launcher runs
    std::function<std::shared_ptr<void>(kelo::test::LauncherTestContext&)> prepare;
    // Compared with each round's exit code; settledCode means the loop settled rather than being
    // ended by the launcher.
    int exitCode;
    QStringList texts;
    // Expected in the notice log as a single "Kelo\t" line after both rounds, proving it is told
    // once.
    std::string notice; //!< told on the first run only; "@" stands for the folder
};

class WhatKeepsTheUpdate : public VersionCheckTest, public testing::WithParamInterface<LockCase> {
protected:
    // Points the launcher's notices into a file of this test's temporary folder, overwriting any
    // inherited value.
    void SetUp() override { ASSERT_EQ(::setenv("KELO_NOTICE_LOG", noticeLog.c_str(), 1), 0); }
    void TearDown() override {
        ::unsetenv("KELO_NOTICE_LOG");
        VersionCheckTest::TearDown();
    }

    // An empty string stands for no notice written yet.
    std::string notices() const {
        return std::filesystem::exists(noticeLog) ? kelo::test::readFile(noticeLog) : "";
    }

    kelo::test::TempFolder logFolder;
    // Declared after logFolder, so the folder exists when this path is built from it.
    const std::filesystem::path noticeLog = logFolder.path() / "notices";
};

TEST_P(WhatKeepsTheUpdate, NeverKeepsTheClientFromStarting) {
    const LockCase& c = GetParam();
    kelo::test::LauncherTestContext launcher;
    launcher.context.settingsStore->setValue("version/current_version", "0,9,0,0182");
    launcher.context.settings.serverHost = QString::fromStdString(server.hostPort());
    // Held for the whole test, across both rounds.
    const std::shared_ptr<void> held = c.prepare(launcher);
    std::string notice = c.notice;
    // Only the first '@' is replaced, by the installation folder.
    if (const auto at = notice.find('@'); at != std::string::npos)
        notice.replace(at, 1, launcher.install.path().string());

    // Both rounds share one installation and notice log, so the second round shows whether a
    // notice repeats.
    for (int round = 1; round <= 2; ++round) {
        // Old check and dialog go first; the dialog pointer is reassigned by createDialog straight
        // after its deletion.
        delete launcher.context.versionCheck;
        launcher.context.versionCheck = nullptr;
        delete launcher.context.dialog;
        launcher.texts.clear();
        StartKeloDlg& dialog = launcher.createDialog();
        // One reply is queued per round, each offering 0,9,0,0190 above the installed 0,9,0,0182.
        server.addReply(RawHttpReply::answer(200, answerFor("0,9,0,0190")));
        QStringList questions;
        // Answers yes to anything, though every case expects no question at all.
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            questions.append(text);
            return true;
        });
        const int exitCode = kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck(std::chrono::seconds(5)); },
            [&] {
                return launcher.context.versionCheck &&
                       !launcher.context.versionCheck->isRequestRunning() && dialog.isVisible();
            });
        EXPECT_EQ(exitCode, c.exitCode) << "round " << round;
        EXPECT_TRUE(questions.isEmpty())
            << "round " << round << ": " << questions.join('|').toStdString();
        EXPECT_EQ(launcher.texts, c.texts) << "round " << round;
        EXPECT_EQ(notices(), c.notice.empty() ? "" : "Kelo\t" + notice + "\n") << "round " << round;
    }
}

std::shared_ptr<void> holdTheLock(kelo::test::LauncherTestContext& launcher) {
    // The path ends with '/', matching markApplying; the lock stays held through the returned
    // pointer, as another launcher's download would.
    std::shared_ptr<kelo::platform::UpdateLock> held =
        kelo::platform::UpdateLock::tryAcquire(launcher.install.path().string() + "/").lock;
    EXPECT_TRUE(held);
    return held;
}

std::shared_ptr<void> markApplying(kelo::test::LauncherTestContext& launcher) {
    // Marks an applier at work on the installation; in that case the launcher ends the loop with 0
    // and shows no text.
    std::shared_ptr<kelo::platform::RunningMark> mark =
        kelo::platform::UpdateLock::markApplying(launcher.install.path().string() + "/");
    EXPECT_TRUE(mark);
    return mark;
}

INSTANTIATE_TEST_SUITE_P(
    Locks, WhatKeepsTheUpdate,
    testing::Values(
        LockCase{"FolderOpenToOthers",
                 [](kelo::test::LauncherTestContext& launcher) -> std::shared_ptr<void> {
                     // perms::all gives read, write and execute to group and others as well.
                     std::filesystem::permissions(launcher.install.path(),
                                                  std::filesystem::perms::all);
                     return nullptr;
                 },
                 kelo::test::settledCode, QStringList{clientStarted},
                 "Kelo 0,9,0,0190 已经发布，但其他用户也可以修改文件夹 @，因此不会在其中更新 "
                 "Kelo。"},
        LockCase{"PlantedLock",
                 [](kelo::test::LauncherTestContext& launcher) -> std::shared_ptr<void> {
                     // An empty lock file is handed to user and group 65534, which needs root.
                     const auto lock = launcher.path(kelo::platform::UpdateLock::fileName());
                     kelo::test::writeFile(lock, "");
                     EXPECT_EQ(::chown(lock.c_str(), 65534, 65534), 0) << "needs root";
                     return nullptr;
                 },
                 kelo::test::settledCode, QStringList{clientStarted},
                 "Kelo 0,9,0,0190 已经发布，但无法使用更新锁 @/mftapply.lock（它属于其他用户或无法"
                 "创建），因此无法更新 Kelo。"},
        LockCase{"AnotherLaunchersDownload", holdTheLock, kelo::test::settledCode,
                 QStringList{clientStarted}, ""},
        LockCase{"ApplierAtWork", markApplying, 0, QStringList{}, ""}),
    [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

} // namespace
