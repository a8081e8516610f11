/*
 * Drives CHttpUploadProc through its upload stages and checks the status texts it posts to a
 * RecordingPostTarget, which serves as its notify window. Workers use either real sessions, aimed
 * at a loopback port or a RawHttpServer, or ScriptedUploadSession. A scripted session's Script
 * makes one chosen step fail, and its Record shows what was sent and whether the session was
 * closed. RunUpload returns its result directly: 1 when the upload completes and 0 when it fails.
 * Start runs the upload so that WaitForEnd can bound it while Cancel, HoldStill and LetGo act on
 * the running worker. Most checks look only at the last few statuses, because the stages reached
 * earlier post their own.
 */
#include "CHttpUploadProc.h"
#include "CrashTestDoubles.h"
#include "UploadStatus.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace kelo::crash::test {
namespace {

using kelo::test::RawHttpReply;
using kelo::test::RawHttpServer;
using namespace std::chrono_literals;
using Statuses = std::vector<std::string>;

class UploadStagesTest : public ::testing::Test {
protected:
    std::shared_ptr<CHttpUploadProc> worker(int port, bool withDump,
                                            platform::UploadTimeouts timeouts = {2000, 5000}) {
        auto created = CHttpUploadProc::Create(
            [timeouts] { return platform::UploadSession::create(timeouts); },
            {"127.0.0.1", static_cast<std::uint16_t>(port)});
        fill(*created, withDump);
        return created;
    }

    // Works like worker, but every session comes from the scripted factory. Each step then
    // succeeds or fails as script says, and its effects land in record, which the caller keeps to
    // inspect after the run.
    std::shared_ptr<CHttpUploadProc>
    scriptedWorker(ScriptedUploadSession::Script script, bool withDump,
                   std::shared_ptr<ScriptedUploadSession::Record> record) {
        auto created = CHttpUploadProc::Create(ScriptedUploadSession::factory(script, record),
                                               {"127.0.0.1", 80});
        fill(*created, withDump);
        return created;
    }

    // Points the worker's notices at posts. With withDump it also points the worker at the dump
    // written in SetUp; without it the upload carries only data, which changes the status texts
    // that tests expect.
    void fill(CHttpUploadProc& upload, bool withDump) {
        // posts is read here, when the worker is built, so a test that replaces posts must do so
        // before it calls worker or scriptedWorker.
        upload.m_hNotifyWnd = posts;
        upload.m_nNotifyMsg = WM_UPLOAD_STATUS;
        upload.m_szAccount = "kelo_user";
        if (withDump) {
            upload.m_szDumpPath = dump.string();
            upload.m_bHasDump = true;
        }
    }

    // Turns the recorded messages into their texts through describe, so tests compare plain
    // strings.
    Statuses statuses() const { return describe(posts->messages()); }

    // folder must be declared before dump, because dump's initializer uses folder.path() and
    // members are built in declaration order.
    kelo::test::TempFolder folder{"kelo-crash-stages"};
    std::filesystem::path dump = folder.path() / "20261212.dat";
    std::shared_ptr<RecordingPostTarget> posts = std::make_shared<RecordingPostTarget>();

    // 50 * 1024 = 51200 bytes, enough that sending the dump takes several writes, which the
    // chunk-write case and the hold test rely on.
    void SetUp() override { kelo::test::writeFile(dump, std::string(50 * 1024, 'd')); }
};

TEST_F(UploadStagesTest, AnUnreachableServerFailsTheFirstSend) {
    // A free port with nothing listening on it, so the connection cannot succeed; both passes of
    // the loop use the same port.
    const int port = kelo::test::freeLoopbackPort();
    for (const bool withDump : {true, false}) {
        SCOPED_TRACE(withDump ? "with a dump" : "without a dump");
        // A fresh target for each pass keeps the first pass's statuses out of the second. It must
        // come before worker(), which captures posts.
        posts = std::make_shared<RecordingPostTarget>();
        EXPECT_EQ(worker(port, withDump)->RunUpload(), 0);
        const Statuses texts = statuses();
        ASSERT_GE(texts.size(), 2u);
        // The second-to-last text is the send stage for this kind of upload and the last is its
        // failure text, so the failure is reported at the first send.
        EXPECT_EQ(texts[texts.size() - 2], withDump ? "发送文件" : "发送数据");
        EXPECT_EQ(texts.back(), withDump ? "文件传输失败" : "数据传输失败");
    }
}

TEST_F(UploadStagesTest, AnyHttpAnswerCountsAsComplete) {
    RawHttpServer server;
    server.addReply(RawHttpReply::answer(500, "broken"));
    // A 500 answer still returns 1 and ends with the completion text, so the HTTP status code is
    // not judged.
    EXPECT_EQ(worker(server.port(), false)->RunUpload(), 1);
    const Statuses texts = statuses();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "完成");
}

TEST_F(UploadStagesTest, ADumpThatCannotBeOpenedSendsNothing) {
    auto record = std::make_shared<ScriptedUploadSession::Record>();
    // An empty script would let every session step succeed. The missing dump path must stop the
    // run at the open stage, before any session is made.
    auto upload = scriptedWorker({}, true, record);
    upload->m_szDumpPath = (folder.path() / "missing.dat").string();

    EXPECT_EQ(upload->RunUpload(), 0);
    EXPECT_EQ(statuses(), (Statuses{"打开文件", "打开文件失败"}));
    EXPECT_FALSE(record->closed); // no session was ever made
}

// Each failing step posts its own code; write and end failures are posted again by the
// whole upload, as the dialog acts on the first only.
TEST_F(UploadStagesTest, EveryFailureHasItsCodeInItsPlace) {
    using Script = ScriptedUploadSession::Script;
    // tail is the expected end of the status list. Earlier statuses vary with the stage that was
    // reached and are not compared.
    struct Case {
        const char* name;
        Script script;
        bool withDump;
        Statuses tail;
    };
    // failWriteNumber counts writes from 1. With a dump, write 1 is the head and write 3 comes
    // after a chunk, so that tail opens with a progress text instead of a stage name. Without a
    // dump, write 1 is the body.
    const Case cases[] = {
        {"open", {.open = false}, true, {"初始化网络", "初始化网络失败"}},
        {"connect", {.connect = false}, true, {"初始化网络连接", "初始化网络连接失败"}},
        {"request", {.openRequest = false}, true, {"开始通信", "无法开始网络通信"}},
        {"start with dump", {.start = false}, true, {"发送文件", "文件传输失败"}},
        {"start without dump", {.start = false}, false, {"发送数据", "数据传输失败"}},
        {"head write", {.failWriteNumber = 1}, true, {"发送文件", "文件传输失败", "文件传输失败"}},
        {"chunk write", {.failWriteNumber = 3}, true, {"11", "文件传输失败", "文件传输失败"}},
        {"body write", {.failWriteNumber = 1}, false, {"发送数据", "数据传输失败", "数据传输失败"}},
        {"end with dump", {.end = false}, true, {"等待回应", "等待回应失败", "文件传输失败"}},
        {"end without dump", {.end = false}, false, {"等待回应", "等待回应失败", "数据传输失败"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posts = std::make_shared<RecordingPostTarget>();
        auto record = std::make_shared<ScriptedUploadSession::Record>();
        // Every scripted failure returns 0, and record->closed shows that each time the session
        // was closed after its step failed.
        EXPECT_EQ(scriptedWorker(c.script, c.withDump, record)->RunUpload(), 0);
        const Statuses texts = statuses();
        ASSERT_GE(texts.size(), c.tail.size());
        // Compares only the last tail.size() texts; the cast turns the unsigned size into a signed
        // iterator offset.
        EXPECT_EQ(Statuses(texts.end() - static_cast<long>(c.tail.size()), texts.end()), c.tail);
        EXPECT_TRUE(record->closed);
    }
}

// A dump just under 4 GiB wraps the 32-bit total to a few bytes; the bar still ends at 90.
TEST(UploadProgress, StaysWithinTheFileSendingRange) {
    struct Case {
        std::uint64_t sent;
        std::uint32_t total;
        int percent;
    };
    const Case cases[] = {
        {0, 1000, 10},
        {500, 1000, 50},
        {1000, 1000, 90},
        {1024, 1, 90},
        {4'000'000'000, 300, 90},
        {4'294'967'295, 4'294'967'295, 90},
        {2'147'483'648, 4'294'967'295, 50},
    };
    // FileProgress maps sent over total onto 10..90. For example, 0 of 1000 gives 10, 500 of 1000
    // gives 10 + 80 * 0.5 = 50, and 2147483648 of 4294967295 is about half, giving 50. A sent
    // count past the total, as 1024 of 1 or 4000000000 of 300, is held at 90.
    for (const Case& c : cases)
        EXPECT_EQ(CHttpUploadProc::FileProgress(c.sent, c.total), c.percent)
            << c.sent << " of " << c.total;
}

// A link or a FIFO in place of the dump: refused at once, nothing is sent.
TEST_F(UploadStagesTest, ADumpThatIsALinkOrAFifoIsNotOpened) {
    // The link points at another file in the folder, so following it would upload that file's
    // bytes. An empty record->body shows that none were sent.
    kelo::test::writeFile(folder.path() / "id_ed25519", "secret");
    const std::filesystem::path link = folder.path() / "link.dat";
    const std::filesystem::path fifo = folder.path() / "fifo.dat";
    std::filesystem::create_symlink(folder.path() / "id_ed25519", link);
    // Opening a FIFO that has no writer can block, so each pass runs with Start and is bounded by
    // WaitForEnd rather than calling RunUpload directly.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {link, fifo}) {
        SCOPED_TRACE(path.filename().string());
        posts = std::make_shared<RecordingPostTarget>();
        auto record = std::make_shared<ScriptedUploadSession::Record>();
        auto upload = scriptedWorker({}, true, record);
        upload->m_szDumpPath = path.string();
        upload->Start();
        ASSERT_TRUE(upload->WaitForEnd(10s)) << "hangs on the open";
        EXPECT_EQ(statuses(), (Statuses{"打开文件", "打开文件失败"}));
        EXPECT_EQ(record->body, "");
    }
}

TEST_F(UploadStagesTest, ASilentServerEndsTheUploadAfterTheStallTime) {
    RawHttpServer server;
    server.addReply(RawHttpReply::neverAnswer());
    // The second timeout, 1000, is the stall time the test names. The silent server keeps the
    // worker waiting until that time runs out; the wait stage then posts its failure and the whole
    // upload posts the file failure.
    auto upload = worker(server.port(), true, {2000, 1000});
    upload->Start();

    ASSERT_TRUE(upload->WaitForEnd(10s));
    const Statuses texts = statuses();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(Statuses(texts.end() - 3, texts.end()),
              (Statuses{"等待回应", "等待回应失败", "文件传输失败"}));
}

// Each trickled byte is progress, so the stall clock never runs out: the whole request's
// deadline ends it, and the dialog can close.
TEST_F(UploadStagesTest, AServerTricklingItsAnswerEndsAtTheRequestDeadline) {
    RawHttpServer server;
    server.addReply(RawHttpReply::trickle(100ms));
    // The third value, 3000, is the deadline for the whole request. A byte every 100ms keeps the
    // 1000 stall time from ever running out.
    auto upload = worker(server.port(), true, {2000, 1000, 3000});
    const auto started = std::chrono::steady_clock::now();
    upload->Start();

    ASSERT_TRUE(upload->WaitForEnd(20s)) << "still receiving";
    // The run ends well within the 20s wait, which shows that the 3000 deadline ended it, not the
    // server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    const Statuses texts = statuses();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(Statuses(texts.end() - 3, texts.end()),
              (Statuses{"等待回应", "等待回应失败", "文件传输失败"}));
}

TEST_F(UploadStagesTest, ACancelledUploadPostsNothingMoreAndEnds) {
    RawHttpServer server;
    server.addReply(RawHttpReply::neverAnswer());
    auto upload = worker(server.port(), true, {2000, 1500});
    upload->Start();
    const auto waiting = [this] {
        const Statuses texts = statuses();
        return std::find(texts.begin(), texts.end(), "等待回应") != texts.end();
    };
    // Polls up to 250 times at 20ms, about 5s in all, until the wait stage is posted, so Cancel
    // lands while the worker waits for the answer.
    for (int i = 0; i < 250 && !waiting(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(waiting());

    upload->Cancel();
    // Counted right after Cancel. The worker must end within 5s without posting again, so the last
    // status stays the wait stage.
    const std::size_t postedBeforeCancel = posts->messages().size();
    ASSERT_TRUE(upload->WaitForEnd(5s));
    EXPECT_EQ(posts->messages().size(), postedBeforeCancel);
    const Statuses texts = statuses();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "等待回应");
}

TEST_F(UploadStagesTest, AWorkerHeldStillPostsNothingAndThenGoesOnWhereItWas) {
    RawHttpServer server;
    // The server reads the body 4096 bytes every 20ms, so the upload is still sending when it is
    // held.
    server.addReply(
        RawHttpReply::answer(200, "OK").readBodySlowly(4096, std::chrono::milliseconds(20)));
    auto upload = worker(server.port(), true);
    upload->Start();
    ASSERT_TRUE(posts->waitForCount(9, 5000)); // past "发送文件" and the first chunk

    // held is counted after the 100ms grace, and the following 400ms must add no post while the
    // worker is held.
    upload->HoldStill();
    std::this_thread::sleep_for(100ms); // a step already under way may still post once
    const std::size_t held = posts->messages().size();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(posts->messages().size(), held);
    upload->LetGo();

    ASSERT_TRUE(upload->WaitForEnd(10s));
    const Statuses texts = statuses();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "完成");
    // A single send-stage status shows that LetGo went on with the send rather than starting it
    // again.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "发送文件"), 1);
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    // The body the server got is exactly Content-Length bytes long, so no bytes were lost or
    // repeated across the pause.
    EXPECT_EQ(server.requests()[0].body.size(),
              std::stoul(*server.requests()[0].header("Content-Length")));
}

} // namespace
} // namespace kelo::crash::test
