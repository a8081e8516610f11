/*
 * Checks the restart countdown the dialog runs when nobody answers it. Its length comes from
 * RestartCount in the preferences file beside the own path, and the stored counters are reset when
 * the count or the last reset time calls for it. On expiry the dialog either sends the report
 * unattended or posts quit, storing the new count and time. The fixture fixes the clock and uses a
 * scripted upload session, and FakeDialogHost::tick() delivers the one-second timer messages.
 * FaultSenderAppTest moves up to CFaultSenderApp, with injected host creation and a program
 * starter that only records what it was asked to start.
 */
#include "CFaultSenderApp.h"
#include "CFaultSenderDlg.h"
#include "CrashTestDoubles.h"
#include "FaultSenderResources.h"

#include "kelo/platform/ProfileFile.h"
#include "kelo/test/Files.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace kelo::crash::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixed clock value; the reset and restart times in the tests are set relative to it.
constexpr std::int64_t kNow = 1'800'000'000;

// Writes CRLF lines, including an unrelated General section that a reset must keep and a
// LastRestartTime well before kNow.
std::string preferences(int count, std::int64_t lastReset) {
    return "[General]\r\nlanguage=zh_CN\r\n[FaultSender]\r\nRestartCount=" + std::to_string(count) +
           "\r\nLastRestartTime=1700000000\r\nLastResetTime=" + std::to_string(lastReset) + "\r\n";
}

class RestartPolicyTest : public ::testing::Test {
protected:
    FaultSenderContext context() {
        FaultSenderContext result;
        result.clock = &clock;
        result.ownPath = (folder.path() / "FaultSender.exe").string();
        result.createSession = ScriptedUploadSession::factory({}, sessionRecord);
        return result;
    }

    // The file sits in a config folder next to the own path.
    fs::path preferencesFile() const { return folder.path() / "config" / "preferences.ini"; }
    std::string stored() const { return kelo::test::readFile(preferencesFile()); }

    kelo::test::TempFolder folder{"kelo-crash-restart"};
    FakeClock clock{kNow};
    std::shared_ptr<ScriptedUploadSession::Record> sessionRecord =
        std::make_shared<ScriptedUploadSession::Record>();
};

TEST_F(RestartPolicyTest, TheLoadDecidesTheCountdownAndTheReset) {
    struct Case {
        const char* name;
        std::optional<std::string> file; // nothing: no preferences file
        std::string firstCaption;
        bool reset;
    };
    // Captions after one tick: a 60 s countdown reads 59 s, 120 s reads 1 min 59 s and 180 s reads
    // 2 min 59 s.
    const std::string in60 = "重启 Kelo (挂机无人值守时,59秒后将自动重启 Kelo)";
    const std::string in120 = "重启 Kelo (挂机无人值守时,1分59秒后将自动重启 Kelo)";
    const std::string in180 = "重启 Kelo (挂机无人值守时,2分59秒后将自动重启 Kelo)";
    // Counts 0, 1 and 2 give 60, 120 and 180 s, and 3 stays at 180; a missing file gives 180 and
    // writes nothing. A missing section, a count of 300, or a last reset more than 43200 s (12
    // hours) back resets the count to 0 and so gives 60 s. A reset time in the future does not
    // cause a reset.
    const Case cases[] = {
        {"no file", std::nullopt, in180, false},
        {"no section", "[General]\r\nlanguage=zh_CN\r\n", in60, true},
        {"count 0", preferences(0, kNow - 3600), in60, false},
        {"count 1", preferences(1, kNow - 3600), in120, false},
        {"count 2", preferences(2, kNow - 3600), in180, false},
        {"count 3", preferences(3, kNow - 3600), in180, false},
        {"count 300", preferences(300, kNow - 3600), in60, true},
        {"reset exactly 12 hours ago", preferences(1, kNow - 43200), in120, false},
        {"reset 12 hours and a second ago", preferences(1, kNow - 43201), in60, true},
        {"reset in the future", preferences(2, kNow + 5000), in180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "config");
        if (c.file) {
            kelo::test::writeFile(preferencesFile(), *c.file);
        }
        FakeDialogHost host(faultSenderDialogTemplate());
        CFaultSenderDlg dialog(context());
        host.whileModal = [&](FakeDialogHost& h) {
            // The caption shows no time until the first timer tick.
            EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo"); // until the first tick
            h.tick(1);
            EXPECT_EQ(h.item(IDC_RESTART).text, c.firstCaption);
            h.click(IDC_DECLINE);
        };
        dialog.DoModal(host);

        if (!c.file) {
            EXPECT_FALSE(fs::exists(preferencesFile()));
        } else if (c.reset) {
            EXPECT_NE(stored().find("LastResetTime=1800000000"), std::string::npos) << stored();
            EXPECT_NE(stored().find("RestartCount=0"), std::string::npos) << stored();
            EXPECT_NE(stored().find("language=zh_CN"), std::string::npos);
        } else {
            EXPECT_EQ(stored(), *c.file); // a declined dialog changes nothing
        }
    }
}

// Root may read any file, so a folder in the file's place stands for a file that cannot be read.
TEST_F(RestartPolicyTest, APreferencesFileThatCannotBeReadCountsAsThree) {
    // Puts a folder at the file's path. The countdown is the 180 s one, as for a missing file, and
    // nothing replaces the folder.
    fs::create_directories(preferencesFile());
    FakeDialogHost host(faultSenderDialogTemplate());
    CFaultSenderDlg dialog(context());
    host.whileModal = [](FakeDialogHost& h) {
        h.tick(1);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo (挂机无人值守时,2分59秒后将自动重启 Kelo)");
        h.click(IDC_DECLINE);
    };
    dialog.DoModal(host);
    EXPECT_TRUE(fs::is_directory(preferencesFile()));
}

TEST_F(RestartPolicyTest, TheCaptionCountsDownInBothForms) {
    // Count 2 gives 180 s.
    kelo::test::writeFile(preferencesFile(), preferences(2, kNow - 60));
    FakeDialogHost host(faultSenderDialogTemplate());
    CFaultSenderDlg dialog(context());
    host.whileModal = [](FakeDialogHost& h) {
        // After 120 of the 180 ticks, 60 s remain and are shown as 1 min 0 s; the next tick
        // switches to the seconds-only form.
        h.tick(1, 120);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo (挂机无人值守时,1分0秒后将自动重启 Kelo)");
        h.tick(1);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo (挂机无人值守时,59秒后将自动重启 Kelo)");
        h.tick(1, 58);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo (挂机无人值守时,1秒后将自动重启 Kelo)");
        EXPECT_FALSE(h.ended());
        // The 180th tick reaches zero: the caption loses its time and the dialog ends, because
        // count 2 does not send.
        h.tick(1);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo");
        EXPECT_TRUE(h.ended());
    };
    dialog.DoModal(host);
}

// What expiry stores and does, by the count loaded; the launcher follows from the box.
TEST_F(RestartPolicyTest, ExpirySendsOnlyForTheFirstTwoCounts) {
    struct Case {
        const char* name;
        std::optional<int> count; // nothing: no preferences file
        int seconds;
        int stored;
        bool sends;
    };
    // Counts 0 and 1 send after 60 and 120 s; from 2 on nothing is sent and the countdown is 180
    // s. Each expiry stores the loaded count plus one, so 249 becomes 250, and a missing file
    // counts as 3 and stores 4.
    const Case cases[] = {
        {"count 0", 0, 60, 1, true},
        {"count 1", 1, 120, 2, true},
        {"count 2", 2, 180, 3, false},
        {"count 249", 249, 180, 250, false},
        {"no file", std::nullopt, 180, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "config");
        // The config folder exists in every case, so expiry can create the file when it is
        // missing.
        fs::create_directories(folder.path() / "config");
        if (c.count) {
            kelo::test::writeFile(preferencesFile(), preferences(*c.count, kNow - 60));
        }
        // A fresh record per case, so a send in one case cannot make the next case look as if it
        // sent.
        sessionRecord = std::make_shared<ScriptedUploadSession::Record>();
        FakeDialogHost host(faultSenderDialogTemplate());
        CFaultSenderDlg dialog(context());
        host.whileModal = [&](FakeDialogHost& h) {
            // Expiry stamps LastRestartTime from the clock, not from the ticks, so the clock is
            // moved to the expiry time first.
            clock.set(kNow + c.seconds);
            // Leaves exactly one second on the countdown.
            h.tick(1, c.seconds - 1);
            EXPECT_FALSE(h.ended());
            h.tick(1);
            EXPECT_EQ(h.timers().count(1), 0u);
            // Without a send, expiry posts quit. With a send, it marks the dialog unattended and
            // the dialog ends after the upload.
            EXPECT_EQ(h.quitPosted(), !c.sends);
            if (c.sends) {
                EXPECT_TRUE(dialog.m_bUnattended);
                EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 5000));
            }
        };
        dialog.DoModal(host);
        clock.set(kNow);

        EXPECT_EQ(kelo::platform::profileInt("FaultSender", "RestartCount", -1,
                                             preferencesFile().string()),
                  c.stored);
        EXPECT_EQ(kelo::platform::profileInt("FaultSender", "LastRestartTime", -1,
                                             preferencesFile().string()),
                  kNow + c.seconds);
        EXPECT_EQ(sessionRecord->total != 0, c.sends);
        // Neither path shows a box.
        EXPECT_TRUE(host.boxes().empty()); // nobody is there to answer
        // Expiry keeps the restart box ticked, so the launcher is started afterwards.
        EXPECT_TRUE(dialog.m_bRestart);
    }
}

TEST_F(RestartPolicyTest, AnUnattendedFailureClosesWithoutABox) {
    kelo::test::writeFile(preferencesFile(), preferences(0, kNow - 60));
    FakeDialogHost host(faultSenderDialogTemplate());
    auto ctx = context();
    // connect = false makes the scripted session fail to connect.
    ctx.createSession = ScriptedUploadSession::factory({.connect = false}, sessionRecord);
    CFaultSenderDlg dialog(ctx);
    host.whileModal = [](FakeDialogHost& h) {
        // Count 0 gives 60 s, so 60 ticks start the unattended send.
        h.tick(1, 60);
        EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 5000));
    };
    dialog.DoModal(host);
    EXPECT_EQ(host.result(), IDCANCEL);
    // The unattended failure leaves its message only in the status text.
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(host.item(IDC_STATUS).text, "初始化网络连接失败");
}

TEST_F(RestartPolicyTest, WithoutAConfigFolderNothingIsCreated) {
    FakeDialogHost host(faultSenderDialogTemplate());
    CFaultSenderDlg dialog(context());
    // With no preferences file, 180 ticks expire without sending and post quit, and the missing
    // config folder is not created to store the count.
    host.whileModal = [](FakeDialogHost& h) { h.tick(1, 180); };
    dialog.DoModal(host);
    EXPECT_TRUE(host.quitPosted());
    EXPECT_FALSE(fs::exists(folder.path() / "config"));
}

TEST_F(RestartPolicyTest, AnyCommandStopsTheCountdownForGood) {
    // Clicking the restart box or More Info, the Esc command and typing into the account edit each
    // count as a command.
    for (const int control : {IDC_RESTART, IDC_MORE_INFO, IDCANCEL, IDC_EDIT_ACCOUNT}) {
        SCOPED_TRACE(control);
        kelo::test::writeFile(preferencesFile(), preferences(0, kNow - 60));
        FakeDialogHost host(faultSenderDialogTemplate());
        CFaultSenderDlg dialog(context());
        host.whileModal = [control, &dialog](FakeDialogHost& h) {
            h.tick(1, 10);
            if (control == IDC_EDIT_ACCOUNT) {
                h.type(control, "k");
            } else if (control == IDCANCEL) {
                dialog.OnCommand(IDCANCEL, BN_CLICKED);
            } else {
                h.click(control);
            }
            // After 10 ticks the command kills the timer and restores the plain caption without
            // ending the dialog.
            EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo");
            EXPECT_TRUE(h.timers().empty());
            EXPECT_FALSE(h.ended());
            dialog.OnTimer(1); // a tick already on its way changes nothing
            EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo");
        };
        dialog.DoModal(host);
        // Stopping the countdown writes nothing to the preferences.
        EXPECT_EQ(stored(), preferences(0, kNow - 60));
        // Unticking the box is such a command, and it decides the launcher.
        EXPECT_EQ(dialog.m_bRestart, control != IDC_RESTART);
    }
}

// Adds injected services for CFaultSenderApp. Each dialog host the app creates runs the test's
// script, and starting a program only records the file, the folder and the time.
class FaultSenderAppTest : public RestartPolicyTest {
protected:
    FaultSenderServices services(std::function<void(FakeDialogHost&)> script) {
        FaultSenderServices result;
        result.context = context();
        result.createHost = [script](const DialogTemplate& dialogTemplate) {
            auto host = std::make_unique<FakeDialogHost>(dialogTemplate);
            host->whileModal = script;
            return host;
        };
        result.startProgram = [this](const std::string& file, const std::string& folder) {
            started.emplace_back(file, folder);
            startedAt = std::chrono::steady_clock::now();
            return true;
        };
        return result;
    }

    // The folder of the own path with a trailing slash, which is where the launcher is started.
    std::string programFolder() const { return folder.path().string() + "/"; }

    std::vector<std::pair<std::string, std::string>> started;
    std::chrono::steady_clock::time_point startedAt;
};

TEST_F(FaultSenderAppTest, TheLauncherIsStartedOnlyWhenTheBoxIsTicked) {
    for (const bool untick : {false, true}) {
        started.clear();
        CFaultSenderApp app(services([untick](FakeDialogHost& h) {
            if (untick) {
                h.click(IDC_RESTART);
            }
            h.click(IDC_DECLINE);
        }));
        // InitInstance returns true in both passes. The launcher is started in the program folder
        // only when the box stays ticked.
        EXPECT_TRUE(app.InitInstance());
        if (untick) {
            EXPECT_TRUE(started.empty());
        } else {
            EXPECT_EQ(started, (std::vector<std::pair<std::string, std::string>>{
                                   {"StartKelo.exe", programFolder()}}));
        }
    }
}

TEST_F(FaultSenderAppTest, ExpiryWithoutSendStartsTheLauncher) {
    // With no preferences file, 180 ticks expire without sending, and the ticked box starts the
    // launcher once.
    CFaultSenderApp app(services([](FakeDialogHost& h) { h.tick(1, 180); }));
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(started.size(), 1u);
}

// A cancelled upload still waiting for its answer: the launcher first, then a bounded wait.
TEST_F(FaultSenderAppTest, TheEndWaitsABoundedTimeForACancelledUpload) {
    kelo::test::RawHttpServer server;
    // A server that never answers keeps the worker waiting for the reply after its body is
    // written.
    server.addReply(kelo::test::RawHttpReply::neverAnswer());
    auto setup = services([](FakeDialogHost& h) {
        h.click(IDOK);
        // The status reaches the waiting stage once the whole body is written.
        EXPECT_TRUE(h.pumpUntil([&h] { return h.item(IDC_STATUS).text == "等待回应"; }, 5000));
        h.boxAnswers.push_back(IDYES);
        h.click(IDC_DECLINE); // cancel
        h.click(IDC_DECLINE); // close
    });
    // A real session, which blocks on the silent server.
    setup.context.createSession = [] { return platform::UploadSession::create({2000, 3000}); };
    setup.context.server = {"127.0.0.1", static_cast<std::uint16_t>(server.port())};
    // How long the app waits for the worker at the end.
    setup.workerWait = 300ms;
    CFaultSenderApp app(setup);

    // InitInstance returns false here, where the cancelled worker is still blocked when the wait
    // runs out.
    EXPECT_FALSE(app.InitInstance());
    const auto returnedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(started.size(), 1u);
    // The launcher is started before the 300 ms wait, so at least 250 ms pass between the start
    // and the return.
    EXPECT_GE(returnedAt - startedAt, 250ms);
    server.stop(); // lets the abandoned worker end before the test does
    std::this_thread::sleep_for(200ms);
}

} // namespace
} // namespace kelo::crash::test
