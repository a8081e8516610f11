/*
 * Drives CFaultSenderDlg through FakeDialogHost, whose whileModal script runs while DoModal is
 * active and acts as the user: it clicks, types, ticks timers and pumps the messages the upload
 * worker posts. Each test then reads the control states, message boxes, result code, send state
 * and worker pointer. context() gives every dialog the fake clock, an own path inside a temporary
 * folder and, unless a test passes its own factory, a scripted upload session whose record
 * outlives the session. run() ties a script to a dialog and afterwards waits for any worker still
 * referenced, so none outlives the test's folder and record.
 */
#include "CFaultSenderDlg.h"
#include "CrashTestDoubles.h"
#include "FaultSenderResources.h"
#include "UploadStatus.h"

#include "kelo/test/Files.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelo::crash::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FaultSenderDlgTest : public ::testing::Test {
protected:
    // An empty factory falls back to the scripted session that writes into sessionRecord. Tests
    // that need real network traffic pass a factory for a platform session and also replace
    // server.
    FaultSenderContext context(CHttpUploadProc::SessionFactory sessions = {}) {
        FaultSenderContext result;
        result.clock = &clock;
        // The dialog looks for dumps in the dump folder beside this path, which is where writeDump
        // puts them.
        result.ownPath = (folder.path() / "FaultSender.exe").string();
        result.createSession =
            sessions ? sessions : ScriptedUploadSession::factory({}, sessionRecord);
        result.server = {"127.0.0.1", 80};
        return result;
    }

    // Runs the dialog; \p script acts while it is open.
    void run(CFaultSenderDlg& dialog, std::function<void(FakeDialogHost&)> script) {
        host.whileModal = std::move(script);
        dialog.DoModal(host);
        // The pointer is null when no upload ran or the dialog already released its worker.
        // Waiting here keeps a still-referenced worker from touching the folder or the record
        // after the test, and a worker that does not end within 10 s fails the test.
        if (dialog.m_pUploadThread) {
            EXPECT_TRUE(dialog.m_pUploadThread->WaitForEnd(10s));
        }
    }

    void writeDump(const std::string& name, const std::string& bytes = "MDMP") {
        kelo::test::writeFile(folder.path() / "dump" / name, bytes);
    }

    kelo::test::TempFolder folder{"kelo-crash-dialog"};
    // Fixed time for every dialog. The countdown moves only with the host's tick(), not with this
    // clock.
    FakeClock clock{1'800'000'000};
    // Shared, so the test can read what the session sent after the session object is gone.
    std::shared_ptr<ScriptedUploadSession::Record> sessionRecord =
        std::make_shared<ScriptedUploadSession::Record>();
    // One host per fixture; tests that need a second dialog build their own host.
    FakeDialogHost host{faultSenderDialogTemplate()};
};

TEST_F(FaultSenderDlgTest, StartsExpandedIdleWithTheRestartBoxTicked) {
    CFaultSenderDlg dialog(context());
    run(dialog, [](FakeDialogHost& h) {
        // 239 is the height of the expanded layout; the collapsed one is 93.
        EXPECT_EQ(h.windowRect().height(), 239); // down to the expanded edge
        for (const int edit : {IDC_EDIT_ACCOUNT, IDC_EDIT_DESCRIPTION}) {
            EXPECT_TRUE(h.item(edit).enabled);
            EXPECT_EQ(h.item(edit).text, "");
        }
        // The account edit takes at most 250 characters and the description at most 1014; the
        // limit test shows what happens one past each.
        EXPECT_EQ(h.item(IDC_EDIT_ACCOUNT).limit, 250);
        EXPECT_EQ(h.item(IDC_EDIT_DESCRIPTION).limit, 1014);
        EXPECT_TRUE(h.item(IDC_RESTART).checked);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo");
        EXPECT_FALSE(h.item(IDC_STATUS).shown);
        EXPECT_EQ(h.item(IDC_PROGRESS).progress, 0);
        EXPECT_TRUE(h.item(IDOK).enabled);
        EXPECT_EQ(h.item(IDC_DECLINE).text, "不发送");
        EXPECT_EQ(h.systemMenu(), (std::vector<std::pair<int, std::string>>{
                                      {IDM_ABOUTBOX, "关于 FaultSender(&A)..."}}));
        EXPECT_EQ(h.icon(), IDR_MAINFRAME);
        // Timer id 1 at 1000 ms drives the restart countdown, one tick per second.
        EXPECT_EQ(h.timers(), (std::map<unsigned, int>{{1u, 1000}}));
        h.click(IDC_DECLINE);
    });
    // Declining ends the dialog with IDCANCEL, and m_bRestart stays true because the restart box
    // was left ticked.
    EXPECT_EQ(host.result(), IDCANCEL);
    EXPECT_TRUE(dialog.m_bRestart);
}

TEST_F(FaultSenderDlgTest, MoreInfoCollapsesAndExpandsKeepingTheTexts) {
    CFaultSenderDlg dialog(context());
    run(dialog, [](FakeDialogHost& h) {
        h.type(IDC_EDIT_ACCOUNT, "kelo_user");
        h.type(IDC_EDIT_DESCRIPTION, "崩溃了");

        // Collapsing changes only the height, keeping the width at 226, and disables both edits so
        // they take no input while hidden.
        h.click(IDC_MORE_INFO);
        EXPECT_EQ(h.windowRect().height(), 93); // down to the collapsed edge
        EXPECT_EQ(h.windowRect().width(), 226);
        EXPECT_FALSE(h.item(IDC_EDIT_ACCOUNT).enabled);
        EXPECT_FALSE(h.item(IDC_EDIT_DESCRIPTION).enabled);

        h.click(IDC_MORE_INFO);
        EXPECT_EQ(h.windowRect().height(), 239);
        EXPECT_TRUE(h.item(IDC_EDIT_ACCOUNT).enabled);
        EXPECT_TRUE(h.item(IDC_EDIT_DESCRIPTION).enabled);
        // Text typed before collapsing survives a collapse and a re-expand.
        EXPECT_EQ(h.item(IDC_EDIT_ACCOUNT).text, "kelo_user");
        EXPECT_EQ(h.item(IDC_EDIT_DESCRIPTION).text, "崩溃了");
    });
}

TEST_F(FaultSenderDlgTest, TypingPastALimitShowsTheLimitMessage) {
    CFaultSenderDlg dialog(context());
    run(dialog, [](FakeDialogHost& h) {
        // Exactly 250 characters fill the account without a box. The following "b" is the one over
        // the limit and is rejected, as the account text checked below shows.
        h.type(IDC_EDIT_ACCOUNT, std::string(250, 'a'));
        h.type(IDC_EDIT_ACCOUNT, "b");
        h.type(IDC_EDIT_DESCRIPTION, std::string(1015, 'c'));
    });
    // There is one box per overflowing edit: the account's extra "b" and the 1015-character
    // description. The second number in each message is half the first, rounded down: 250 gives
    // 125 and 1014 gives 507.
    ASSERT_EQ(host.boxes().size(), 2u);
    EXPECT_EQ(host.boxes()[0].text, "最多只能输入250个英文字符或125个中文字符。");
    EXPECT_EQ(host.boxes()[0].caption, "FaultSender");
    EXPECT_EQ(host.boxes()[1].text, "最多只能输入1014个英文字符或507个中文字符。");
    EXPECT_EQ(host.item(IDC_EDIT_ACCOUNT).text, std::string(250, 'a'));
}

// Four controls whose combination tells idle, busy and done apart. Idle has a hidden status,
// progress 0, send enabled and the idle decline caption. Busy shows the status, disables send and
// gives the button its cancel caption. Done shows progress 100.
struct StateView {
    bool labelShown;
    int progress;
    bool sendEnabled;
    std::string declineCaption;
};

StateView viewOf(const FakeDialogHost& h) {
    return {h.item(IDC_STATUS).shown, h.item(IDC_PROGRESS).progress, h.item(IDOK).enabled,
            h.item(IDC_DECLINE).text};
}

// Compares field by field, so a failure names the control that differs.
void expectView(const FakeDialogHost& h, StateView expected) {
    const StateView seen = viewOf(h);
    EXPECT_EQ(seen.labelShown, expected.labelShown);
    EXPECT_EQ(seen.progress, expected.progress);
    EXPECT_EQ(seen.sendEnabled, expected.sendEnabled);
    EXPECT_EQ(seen.declineCaption, expected.declineCaption);
}

TEST_F(FaultSenderDlgTest, SendFollowsTheStagesAndClosesAfterTheSuccessBox) {
    CFaultSenderDlg dialog(context());
    run(dialog, [&dialog](FakeDialogHost& h) {
        h.type(IDC_EDIT_ACCOUNT, "kelo_user");
        h.click(IDOK);
        // Clicking send switches to SEND_BUSY at once, before any worker message is pumped, so
        // progress is still 0.
        EXPECT_EQ(dialog.m_nSendState, CFaultSenderDlg::SEND_BUSY);
        expectView(h, {true, 0, false, "取消"});
        // Runs while the success box is open, so it sees the finished state before the dialog
        // closes itself.
        h.whileBoxOpen = [&h](const FakeDialogHost::Box&) {
            expectView(h, {true, 100, false, "关闭"});
            EXPECT_EQ(h.item(IDC_STATUS).text, "完成");
        };
        // Pumps the worker's posted messages. Once the success box is dismissed the dialog ends by
        // itself, and it must do so within 5000 ms.
        EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 5000));
    });
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "已成功发送错误报告。感谢您的支持！");
    // A successful send still ends with IDCANCEL, and the worker pointer is cleared once the
    // upload is done.
    EXPECT_EQ(host.result(), IDCANCEL);
    EXPECT_EQ(dialog.m_nSendState, CFaultSenderDlg::SEND_DONE);
    EXPECT_EQ(dialog.m_pUploadThread, nullptr);
    // The typed account appears in the uploaded body.
    EXPECT_NE(sessionRecord->body.find("kelo_user"), std::string::npos);
}

TEST_F(FaultSenderDlgTest, AFailureIsShownAndTheDialogIsIdleAgain) {
    CFaultSenderDlg dialog(
        context(ScriptedUploadSession::factory({.start = false}, sessionRecord)));
    run(dialog, [&dialog](FakeDialogHost& h) {
        h.click(IDOK);
        ASSERT_TRUE(h.pumpUntil([&h] { return !h.boxes().empty(); }, 5000));
        EXPECT_EQ(h.boxes()[0].text, "数据传输失败");
        expectView(h, {false, 0, true, "不发送"});
        EXPECT_EQ(h.item(IDC_STATUS).text, "数据传输失败");
        EXPECT_EQ(dialog.m_pUploadThread, nullptr);
        // Later messages of that worker change nothing.
        dialog.OnUploadStatus(UPLOAD_S_PROGRESS, 50);
        dialog.OnUploadStatus(UPLOAD_E_SEND_DATA, 0);
        EXPECT_EQ(h.boxes().size(), 1u);
        EXPECT_EQ(h.item(IDC_PROGRESS).progress, 0);
        EXPECT_FALSE(h.ended());
        h.click(IDC_DECLINE);
    });
    EXPECT_EQ(host.result(), IDCANCEL);
}

TEST_F(FaultSenderDlgTest, MessagesOutsideTheBusyStateAreIgnored) {
    CFaultSenderDlg dialog(context());
    run(dialog, [&dialog](FakeDialogHost& h) {
        // Progress, stage, completion and error codes alike are dropped while idle: no status
        // text, no box, no end.
        for (const std::int32_t code :
             {UPLOAD_S_PROGRESS, UPLOAD_S_SEND_FILE, UPLOAD_S_COMPLETE, UPLOAD_E_SEND_FILE}) {
            dialog.OnUploadStatus(code, 40);
        }
        expectView(h, {false, 0, true, "不发送"});
        EXPECT_EQ(h.item(IDC_STATUS).text, "");
        EXPECT_TRUE(h.boxes().empty());
        EXPECT_FALSE(h.ended());
    });
}

TEST_F(FaultSenderDlgTest, CancelAsksAndOnlyYesCancels) {
    // Runs once per answer with a fresh host and dialog, so the boxes and queued answers of one
    // pass cannot reach the other.
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        FakeDialogHost dialogHost(faultSenderDialogTemplate());
        CFaultSenderDlg dialog(context());
        dialogHost.whileModal = [&](FakeDialogHost& h) {
            h.click(IDOK);
            // Sets progress to 40, so the No pass can show that the bar kept its value.
            dialog.OnUploadStatus(UPLOAD_S_PROGRESS, 40);
            // The fake host gives this answer to the next message box, which here is the cancel
            // question.
            h.boxAnswers.push_back(answer);
            h.click(IDC_DECLINE);
            ASSERT_EQ(h.boxes().size(), 1u);
            EXPECT_EQ(h.boxes()[0].text, "您确定取消发送吗？");
            EXPECT_EQ(h.boxes()[0].buttons, BoxButtons::YesNo);
            // Yes returns to the idle view and flags the worker as cancelled. No keeps the busy
            // view at 40 with the worker running. In neither case does the dialog end.
            if (answer == IDYES) {
                expectView(h, {false, 0, true, "不发送"});
                EXPECT_TRUE(dialog.m_pUploadThread->IsCancelled());
                // A cancelled worker stays referenced, so the end can wait for it.
                EXPECT_NE(dialog.m_pUploadThread, nullptr);
            } else {
                expectView(h, {true, 40, false, "取消"});
                EXPECT_FALSE(dialog.m_pUploadThread->IsCancelled());
            }
            EXPECT_FALSE(h.ended());
        };
        // Called directly rather than through run() because this pass uses its own host, so the
        // worker is waited for by hand.
        dialog.DoModal(dialogHost);
        ASSERT_TRUE(dialog.m_pUploadThread);
        EXPECT_TRUE(dialog.m_pUploadThread->WaitForEnd(10s));
    }
}

TEST_F(FaultSenderDlgTest, TheCloseBoxAsksDuringAnUploadAndClosesOtherwise) {
    CFaultSenderDlg dialog(context());
    run(dialog, [&dialog](FakeDialogHost& h) {
        h.click(IDOK);
        // Closing the window during an upload asks the same question as the decline button. With
        // no queued answer the upload is not cancelled, and the dialog ends only when the upload
        // completes.
        dialog.OnClose();
        ASSERT_EQ(h.boxes().size(), 1u);
        EXPECT_EQ(h.boxes()[0].text, "您确定取消发送吗？");
        EXPECT_FALSE(h.ended());
        EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 5000)); // the upload completes
    });
    EXPECT_EQ(host.result(), IDCANCEL);

    FakeDialogHost idleHost(faultSenderDialogTemplate());
    CFaultSenderDlg idle(context());
    // When idle, closing ends the dialog at once with IDCANCEL and asks nothing.
    idleHost.whileModal = [&idle](FakeDialogHost&) { idle.OnClose(); };
    idle.DoModal(idleHost);
    EXPECT_EQ(idleHost.result(), IDCANCEL);
    EXPECT_TRUE(idleHost.boxes().empty());
}

// The upload stands still while the cancel question is open, and goes on after a No.
TEST_F(FaultSenderDlgTest, TheWorkerIsHeldStillWhileTheQuestionIsOpen) {
    // The server reads the body in 4096-byte pieces 20 ms apart. The 100 KiB dump therefore needs
    // at least 25 reads, and the upload is still running when the question opens.
    kelo::test::RawHttpServer server;
    server.addReply(kelo::test::RawHttpReply::answer(200, "OK").readBodySlowly(4096, 20ms));
    writeDump("20261212.dat", std::string(100 * 1024, 'x'));
    // A real platform session against the local server, so the worker actually blocks on the
    // network instead of finishing at once.
    auto ctx = context([] { return platform::UploadSession::create({2000, 10000}); });
    ctx.server = {"127.0.0.1", static_cast<std::uint16_t>(server.port())};
    CFaultSenderDlg dialog(ctx);
    run(dialog, [&dialog](FakeDialogHost& h) {
        h.click(IDOK);
        // Progress above 10 means the dump is being sent, because 10 is reached when communication
        // starts.
        ASSERT_TRUE(h.pumpUntil([&h] { return h.item(IDC_PROGRESS).progress > 10; }, 5000));
        // After a 100 ms grace for a write already under way, the count of posted but unpumped
        // messages must not grow over 500 ms. This shows the worker posts nothing while the
        // question is open.
        h.whileBoxOpen = [&h](const FakeDialogHost::Box&) {
            std::this_thread::sleep_for(100ms); // a write under way may still post once
            const std::size_t waiting = h.pendingPosts();
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(h.pendingPosts(), waiting);
        };
        const int before = h.item(IDC_PROGRESS).progress;
        // No answer is queued, so the question is declined and the send goes on.
        dialog.OnDecline(); // answered No
        EXPECT_EQ(dialog.m_nSendState, CFaultSenderDlg::SEND_BUSY);
        EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 10000));
        // Progress grows after the question closes, so the worker resumed from where it stood
        // rather than starting over.
        EXPECT_GT(h.item(IDC_PROGRESS).progress, before);
    });
    ASSERT_FALSE(host.boxes().empty());
    EXPECT_EQ(host.boxes().back().text, "已成功发送错误报告。感谢您的支持！");
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    // The server received the whole announced body.
    EXPECT_TRUE(server.requests()[0].complete);
}

TEST_F(FaultSenderDlgTest, EscAndTheAboutBoxLeaveTheDialogAsItIs) {
    CFaultSenderDlg dialog(context());
    run(dialog, [&dialog](FakeDialogHost& h) {
        // Three ticks, so the restart caption already shows a countdown.
        h.tick(1, 3);
        dialog.OnSysCommand(IDM_ABOUTBOX);
        // The About box opens as a child dialog and leaves the timer running.
        EXPECT_EQ(h.childDialogs(), std::vector<int>{IDD_ABOUTBOX});
        EXPECT_EQ(h.timers().count(1), 1u); // the About box does not stop the countdown
        EXPECT_NE(h.item(IDC_RESTART).text, "重启 Kelo");

        // Esc arrives as the IDCANCEL command. Instead of ending the dialog, it stops the
        // countdown as any command does and restores the plain caption.
        dialog.OnCommand(IDCANCEL, BN_CLICKED); // Esc
        EXPECT_FALSE(h.ended());
        EXPECT_EQ(h.timers().count(1), 0u);
        EXPECT_EQ(h.item(IDC_RESTART).text, "重启 Kelo");
        expectView(h, {false, 0, true, "不发送"});
        h.click(IDC_DECLINE);
    });
}

TEST_F(FaultSenderDlgTest, TheDumpSentIsTheEntryWhoseNameSortsLast) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string chosen; // empty: none
    };
    // Names ending in .dat are compared as plain strings, and the one that sorts last wins. For
    // example, crash9.dat beats crash10.dat because '9' sorts after '1'. A folder named like a
    // dump is passed over, and names that only contain .dat somewhere else do not match.
    const Case cases[] = {
        {"later date",
         {"20261211-2359.dat", "20261212-0001.dat", "20261212-0000.dat"},
         {},
         "20261212-0001.dat"},
        {"characters, not numbers", {"crash9.dat", "crash10.dat"}, {}, "crash9.dat"},
        {"folders are passed over", {"a.dat"}, {"z.dat"}, "a.dat"},
        {"other names do not match", {"zz.txt", "b.dat", "c.dat.bak"}, {}, "b.dat"},
        {"no match", {"readme.txt"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty dump folder, so files from earlier cases cannot win.
        fs::remove_all(folder.path() / "dump");
        fs::create_directories(folder.path() / "dump");
        for (const auto& file : c.files) {
            writeDump(file);
        }
        for (const auto& sub : c.folders) {
            fs::create_directories(folder.path() / "dump" / sub);
        }
        CFaultSenderDlg dialog(context());
        // Called directly, without showing the dialog.
        dialog.FindLatestDump();
        EXPECT_EQ(dialog.m_strDumpPath,
                  c.chosen.empty() ? "" : (folder.path() / "dump" / c.chosen).string());
    }

    // Planted entries that sort last: a link to a secret, a FIFO, another user's file.
    fs::remove_all(folder.path() / "dump");
    writeDump("a.dat");
    kelo::test::writeFile(folder.path() / "id_ed25519", "secret");
    // A symlink, a FIFO and a regular file with another owner all sort after a.dat, yet each is
    // passed over. Only a.dat, a regular file the test itself owns, is chosen.
    fs::create_symlink(folder.path() / "id_ed25519", folder.path() / "dump" / "x.dat");
    ASSERT_EQ(::mkfifo((folder.path() / "dump" / "y.dat").c_str(), 0600), 0);
    writeDump("z.dat");
    // Changing the owner needs privileges; the ASSERT stops the test if the chown is refused.
    ASSERT_EQ(::chown((folder.path() / "dump" / "z.dat").c_str(), 65534, 65534), 0);
    CFaultSenderDlg planted(context());
    planted.FindLatestDump();
    EXPECT_EQ(planted.m_strDumpPath, (folder.path() / "dump" / "a.dat").string());

    fs::remove_all(folder.path() / "dump");
    CFaultSenderDlg noFolder(context());
    // A missing dump folder also leaves the path empty.
    noFolder.FindLatestDump();
    EXPECT_EQ(noFolder.m_strDumpPath, "");
}

TEST_F(FaultSenderDlgTest, AnOwnPathWithoutFolderShowsTheErrorAndSendsAnyway) {
    auto ctx = context();
    // An own path with no folder part.
    ctx.ownPath = "FaultSender.exe";
    CFaultSenderDlg dialog(ctx);
    run(dialog, [](FakeDialogHost& h) {
        h.click(IDOK);
        ASSERT_GE(h.boxes().size(), 1u);
        EXPECT_EQ(h.boxes()[0].text, "Find KeloTalk.exe fullpath error!");
        EXPECT_EQ(h.boxes()[0].caption, "Kelo");
        EXPECT_EQ(h.boxes()[0].icon, BoxIcon::Error);
        // The error box has an error icon, its own caption and no owner window. Once it is
        // dismissed, the upload still runs on to the success box.
        EXPECT_FALSE(h.boxes()[0].owned);
        EXPECT_TRUE(h.pumpUntil([&h] { return h.ended(); }, 5000));
    });
    ASSERT_FALSE(host.boxes().empty());
    EXPECT_EQ(host.boxes().back().text, "已成功发送错误报告。感谢您的支持！");
}

} // namespace
} // namespace kelo::crash::test
