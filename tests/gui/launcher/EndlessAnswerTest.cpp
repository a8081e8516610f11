#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/test/RawHttpServer.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using kelo::test::RawHttpReply;
using kelo::test::RawHttpServer;

const QString connectQuestion = QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？");
const QString clientStarted =
    QStringLiteral("无法找到 Kelo 的可执行程序，您可能需要重新安装 Kelo ！");
const QString downloadFailed = QStringLiteral("无法下载更新文件， 请稍后再试 ！");
const QString downloadDone = QStringLiteral("更新文件下载完成，请确定应用更新 ！");

// Far above every bound of the launcher (4 KiB, 60 KiB, 256 KiB) and the socket buffers
// between it and the server (up to 36 MiB here), far below what an unbounded read reaches
// before the cap. Qt's network thread reads on until the end reaches it, and on a fast machine
// a loopback answer flows meanwhile: 105–151 MB were seen on a 2-core EPYC.
constexpr std::size_t kMostBytesTaken = 256u << 20;
constexpr std::size_t kMostMemoryGrowth = 48u << 20;
constexpr std::size_t kServerCap = 512u << 20;

// \return the process's peak resident memory in bytes.
std::size_t peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

enum class Answer { Version, Notes, List };

struct EndlessCase {
    const char* name;
    Answer answer;
    int status;
    bool chunked; //!< otherwise delimited by the end of the connection
};

// An answer that never ends, of every kind the launcher asks for, whatever its status: the
// launcher drops the connection after at most its bound, memory stays flat, and the user sees
// what a failed (or, for the notes, missing) answer shows.
class EndlessAnswer : public testing::TestWithParam<EndlessCase> {
protected:
    ~EndlessAnswer() override { KeloMsgBox::setTestAnswerer({}); }

    RawHttpReply endless() const {
        RawHttpReply reply = RawHttpReply::endless(GetParam().status, GetParam().chunked);
        reply.endlessCap = kServerCap;
        return reply;
    }

    QUrl url(const RawHttpServer& at, const std::string& tail) const {
        return QUrl(
            QString::fromStdString("http://" + at.hostPort() + "/OlineUpDate/0,9,0,0190/" + tail));
    }

    RawHttpServer server;     //!< the version answer, the notes and the files
    RawHttpServer listServer; //!< the file list
    kelo::test::LauncherTestContext launcher;
    QStringList questions;
};

TEST_P(EndlessAnswer, IsDroppedAtItsBoundWithMemoryFlat) {
    const EndlessCase& c = GetParam();
    StartKeloDlg& dialog = launcher.createDialog();
    KeloMsgBox::setTestAnswerer([this](const QString& text) {
        questions.append(text);
        return text == connectQuestion;
    });
    const std::size_t memoryBefore = peakMemory();
    int code = 0;
    if (c.answer == Answer::Version) {
        launcher.context.settingsStore->setValue("version/current_version", "0,9,0,0182");
        launcher.context.settings.serverHost = QString::fromStdString(server.hostPort());
        server.addReply(endless());
        code = kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck(std::chrono::minutes(1)); },
            [&] { return !questions.isEmpty() && dialog.isVisible(); });
    } else {
        if (c.answer == Answer::Notes) {
            server.addReply(endless());
            server.addReply(RawHttpReply::answer(200, "1"));
            listServer.addReply(
                RawHttpReply::answer(200, "+ one.dat 1\n+ last.dat 1\n#0,9,0,0190\n"));
        } else {
            server.addReply(RawHttpReply::answer(200, "notes"));
            listServer.addReply(endless());
        }
        bool ended = false;
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished, [&] { ended = true; });
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { ended = true; });
        dialog.setFileListUrl(url(listServer, "mft_files.txt"));
        dialog.setVersions({"0,9,0,0182", "0,9,0,0190"});
        dialog.setReposUrl(url(server, "repos/"));
        // The notes are asked for first, so the server's script meets them first.
        ASSERT_TRUE(server.waitForRequests(1, 5000));
        code = kelo::test::runEventLoop([&] { dialog.startUpdate(); }, [&] { return ended; });
    }
    EXPECT_EQ(code, kelo::test::settledCode);

    // The notes may still stream after the download: the launcher runs on until they end.
    const RawHttpServer& endlessServer = c.answer == Answer::List ? listServer : server;
    kelo::test::runEventLoop([] {}, [&] { return !endlessServer.endlessAnswers().empty(); }, 60000);
    ASSERT_FALSE(endlessServer.endlessAnswers().empty());
    const kelo::test::EndlessAnswerEnd end = endlessServer.endlessAnswers().at(0);
    EXPECT_TRUE(end.droppedByPeer);
    EXPECT_LT(end.bodyBytes, kMostBytesTaken);
    EXPECT_LT(peakMemory() - memoryBefore, kMostMemoryGrowth);

    switch (c.answer) {
    case Answer::Version:
        EXPECT_EQ(questions, QStringList{connectQuestion});
        EXPECT_EQ(launcher.texts, QStringList{clientStarted});
        break;
    case Answer::Notes:
        EXPECT_EQ(dialog.txtInfoTitle->toPlainText(), downloadDone);
        EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("确 定"));
        break;
    case Answer::List:
        EXPECT_EQ(dialog.txtInfoTitle->toPlainText(), downloadFailed);
        EXPECT_FALSE(std::filesystem::exists(launcher.path("mftapply/mft_files.txt")));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EndlessAnswer,
    testing::Values(EndlessCase{"VersionChunked", Answer::Version, 200, true},
                    EndlessCase{"VersionUntilClosed", Answer::Version, 200, false},
                    EndlessCase{"VersionServerErrorChunked", Answer::Version, 500, true},
                    EndlessCase{"NotesChunked", Answer::Notes, 200, true},
                    EndlessCase{"NotesUntilClosed", Answer::Notes, 200, false},
                    EndlessCase{"NotesServerErrorChunked", Answer::Notes, 500, true},
                    EndlessCase{"NotesServerErrorUntilClosed", Answer::Notes, 500, false},
                    EndlessCase{"ListChunked", Answer::List, 200, true},
                    EndlessCase{"ListUntilClosed", Answer::List, 200, false},
                    EndlessCase{"ListServerErrorChunked", Answer::List, 500, true}),
    [](const testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

} // namespace
