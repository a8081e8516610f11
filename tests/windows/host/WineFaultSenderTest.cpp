// FaultSender.exe, the Windows build, as a whole program under Wine on a virtual display:
// driven with the keyboard as a user would, posting to the PHP collector behind nginx, with
// its restart bookkeeping in a real preferences.ini. Run by the Windows build's ctest, in
// the Wine prefix the test command prepares.
#include "CHttpUploadProc.h"
#include "CrashReportServer.h"
#include "WineSession.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::readFile;
using kelo::test::writeFile;

using kelo::test::wine::display;
using kelo::test::wine::screenshot;
using kelo::test::wine::windowsBin;

std::string newestDumpBytes() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes += static_cast<char>(i * 13 % 256);
    }
    return bytes;
}

class WineFaultSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(windowsBin() / "FaultSender.exe", install.path() / "FaultSender.exe");
        fs::copy_file(windowsBin() / "kelo_windows_test_child.exe",
                      install.path() / "StartKelo.exe");
        writeFile(install.path() / "dump/20261211-235959.dat", "old dump");
        writeFile(install.path() / "dump/20261212-101500.dat", newestDump);
    }

    std::unique_ptr<ChildProcess> startFaultSender() {
        kelo::test::ChildProcessOptions options;
        options.arguments = {"FaultSender.exe"};
        options.workingFolder = install.path();
        options.environment = display().environment();
        return std::make_unique<ChildProcess>("wine", options);
    }

    kelo::test::WindowId dialog(ChildProcess& program) {
        // Wine's first window in a fresh prefix waits for its desktop and font cache, which
        // took over a minute on a loaded machine.
        const auto window = display().findWindow("发送错误报告", 180000);
        EXPECT_TRUE(window) << program.standardError();
        // The X window is mapped before Wine has handed the focus to the first control; a
        // key pressed in between is lost. A click on the dialog's text then makes it the
        // active window, as a user's would (the X focus alone does not always).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (window) {
            display().click(*window, 40, 8);
        }
        return window.value_or(0);
    }

    // The launcher stand-in writes its working folder (UTF-16) beside itself when started.
    void expectLauncherStarted() {
        const fs::path started = install.path() / "StartKelo.exe.started";
        ASSERT_TRUE(kelo::test::waitUntil([&] { return fs::exists(started); }, 20000));
        std::string folder;
        for (const char c : readFile(started)) {
            if (c != '\0') {
                folder += c;
            }
        }
        std::string expected = "Z:" + install.path().string();
        std::replace(expected.begin(), expected.end(), '/', '\\');
        EXPECT_EQ(folder, expected);
    }

    // Puts \p text (UTF-8) on Wine's clipboard from a Windows program that owns it until the
    // returned process ends, as when a user copies it in another program.
    std::unique_ptr<ChildProcess> copyToClipboard(const std::string& text) {
        const fs::path holder = area.path() / "clipboard" / "CopiedFrom.exe";
        fs::remove_all(holder.parent_path());
        fs::create_directories(holder.parent_path());
        fs::copy_file(windowsBin() / "kelo_windows_test_child.exe", holder);
        kelo::test::ChildProcessOptions options;
        options.arguments = {holder.filename().string(), "clipboard", text};
        options.workingFolder = holder.parent_path();
        options.environment = display().environment();
        auto program = std::make_unique<ChildProcess>("wine", options);
        const fs::path ready = holder.string() + ".ready";
        EXPECT_TRUE(kelo::test::waitUntil([&] { return fs::exists(ready); }, 30000))
            << program->standardError();
        return program;
    }

    // The middle of the account field, in the dialog's pixels with the prefix's fonts.
    static constexpr int accountFieldX = 190;
    static constexpr int accountFieldY = 271;

    std::string preferences() const { return readFile(install.path() / "config/preferences.ini"); }

    kelo::test::TempFolder area{"kelo-wine-crash"};
    kelo::test::TempFolder install{"kelo-wine-install"};
    const std::string newestDump = newestDumpBytes();
    const int port = kelo::test::builtInPort("KELO_CRASH_REPORT_HOST");
};

// The user opens the About box from the window menu, types an account and a description in
// tab order and sends; the collector stores the report, the thanks box closes the dialog and
// the launcher comes back.
TEST_F(WineFaultSenderTest, TheUsersReportReachesTheCollectorAndTheLauncherComesBack) {
    kelo::crash::test::CrashReportServer server(area.path(), port);
    const auto program = startFaultSender();
    const auto window = dialog(*program);
    ASSERT_NE(window, 0u);
    screenshot("fault-sender-dialog");

    // The About item is the window menu's last: Alt+Space opens the menu, Up wraps to it.
    display().pressKey(window, "alt+space");
    display().pressKey(window, "Up");
    display().pressKey(window, "Return");
    const auto about = display().findWindow("关于 FaultSender", 20000);
    ASSERT_TRUE(about) << program->standardError();
    screenshot("fault-sender-about");
    display().pressKey(*about, "Return");
    ASSERT_TRUE(display().waitForNoWindow("关于 FaultSender", 20000));

    // Focus starts on "提供更多信息"; the tab order runs description, account, send.
    display().pressKey(window, "Tab");
    display().typeText(window, "crash after login");
    display().pressKey(window, "Tab");
    display().typeText(window, "kelo_user");
    display().pressKey(window, "Tab");
    display().pressKey(window, "Return");

    const auto thanks = display().findWindow("FaultSender", 30000);
    ASSERT_TRUE(thanks) << program->standardError();
    screenshot("fault-sender-thanks");
    ASSERT_EQ(server.reports().size(), 1u) << server.php().errorLog();
    display().pressKey(*thanks, "Return");

    EXPECT_EQ(program->waitForExit(30000), 0) << program->standardError();
    expectLauncherStarted();
    const fs::path report = server.reports().at(0);
    EXPECT_EQ(readFile(report / "fields/passport"), "kelo_user");
    EXPECT_EQ(readFile(report / "fields/crashDesc"), "crash after login");
    EXPECT_EQ(readFile(report / "fields/console_log"), "");
    EXPECT_EQ(readFile(report / "files/crash_dump_file0.name"), "20261212-101500.dat");
    EXPECT_EQ(readFile(report / "files/crash_dump_file0"), newestDump);
    EXPECT_TRUE(fs::exists(install.path() / "dump/20261212-101500.dat"));
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The account takes 250 bytes of the ANSI code page (GBK here), not 250 characters: a paste
// of 130 Chinese characters (260 bytes) is refused with the limit box, 100 of them go out
// as their 200 GBK bytes.
TEST_F(WineFaultSenderTest, TheAccountsLimitCountsBytesOfTheAnsiCodePage) {
    kelo::crash::test::CrashReportServer server(area.path(), port);
    const auto program = startFaultSender();
    const auto window = dialog(*program);
    ASSERT_NE(window, 0u);
    auto copied = copyToClipboard(repeated("崩", 130));
    display().click(window, accountFieldX, accountFieldY);
    display().pressKey(window, "ctrl+v");
    const auto limit = display().findWindow("FaultSender", 30000);
    ASSERT_TRUE(limit) << program->standardError();
    screenshot("fault-sender-limit");
    // The box came up while Ctrl was down; Wine missed its release, and the wineserver every
    // later test shares would keep Ctrl held. A clean press and release puts it right.
    display().pressKey(*limit, "ctrl");
    display().pressKey(*limit, "Return");
    ASSERT_TRUE(display().waitForNoWindow("FaultSender", 20000));

    copied.reset();
    copied = copyToClipboard(repeated("崩", 100));
    display().pressKey(window, "ctrl+v");
    display().pressKey(window, "Tab");
    display().pressKey(window, "Return");
    const auto thanks = display().findWindow("FaultSender", 30000);
    ASSERT_TRUE(thanks) << program->standardError();
    display().pressKey(*thanks, "Return");
    EXPECT_EQ(program->waitForExit(30000), 0) << program->standardError();
    ASSERT_EQ(server.reports().size(), 1u) << server.php().errorLog();
    EXPECT_EQ(readFile(server.reports()[0] / "fields/passport"), repeated("\xB1\xC0", 100));
}

// The same report from the Linux build's upload worker (libcurl) and from FaultSender.exe
// (WinINet): the bodies are the same bytes, and so are the headers the logic sets.
TEST_F(WineFaultSenderTest, TheBodyIsByteForByteWhatTheLinuxBuildSends) {
    kelo::test::RawHttpServer windowsSide(port);
    windowsSide.setDefaultReply(kelo::test::RawHttpReply::answer(200, "stored"));
    const auto program = startFaultSender();
    const auto window = dialog(*program);
    ASSERT_NE(window, 0u);
    display().pressKey(window, "Tab");
    display().pressKey(window, "Tab");
    display().typeText(window, "kelo_user");
    display().pressKey(window, "Tab");
    display().pressKey(window, "Return");
    ASSERT_TRUE(windowsSide.waitForRequests(1, 30000)) << program->standardError();
    const auto thanks = display().findWindow("FaultSender", 30000);
    ASSERT_TRUE(thanks) << program->standardError();
    display().pressKey(*thanks, "Return");
    EXPECT_EQ(program->waitForExit(30000), 0) << program->standardError();

    kelo::test::RawHttpServer linuxSide;
    linuxSide.setDefaultReply(kelo::test::RawHttpReply::answer(200, "stored"));
    auto worker = kelo::crash::CHttpUploadProc::Create(
        {}, {"127.0.0.1", static_cast<std::uint16_t>(linuxSide.port())});
    worker->m_szDumpPath = (install.path() / "dump/20261212-101500.dat").string();
    worker->m_bHasDump = true;
    worker->m_szAccount = "kelo_user";
    ASSERT_EQ(worker->RunUpload(), 1);
    ASSERT_TRUE(linuxSide.waitForRequests(1, 10000));

    const kelo::test::RawHttpRequest fromWindows = windowsSide.requests().at(0);
    const kelo::test::RawHttpRequest fromLinux = linuxSide.requests().at(0);
    ASSERT_TRUE(fromWindows.complete);
    EXPECT_EQ(fromWindows.body, fromLinux.body);
    EXPECT_NE(fromWindows.body.find(newestDump), std::string::npos);
    EXPECT_EQ(fromWindows.method + " " + fromWindows.target, "POST /crash_reporter/reporter.php");
    for (const char* name : {"Content-Type", "Content-Length", "User-Agent"}) {
        EXPECT_EQ(fromWindows.header(name), fromLinux.header(name)) << name;
    }
    EXPECT_FALSE(fromWindows.header("Expect")) << fromWindows.raw.substr(0, 400);
}

// A count of 250 or more is reset when the dialog starts; Windows' own profile functions
// write the keys and leave the rest of the client's file as it was.
TEST_F(WineFaultSenderTest, AWornOutCountIsResetAtStartAndTheRestOfTheFileIsKept) {
    const auto now = static_cast<long long>(std::time(nullptr));
    writeFile(install.path() / "config/preferences.ini",
              "[Audio]\r\nVolume=80\r\n[FaultSender]\r\nRestartCount=300\r\nLastResetTime=" +
                  std::to_string(now - 60) + "\r\nLastRestartTime=7\r\n[Video]\r\nFps=30\r\n");
    const auto program = startFaultSender();
    const auto window = dialog(*program);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(kelo::test::waitUntil(
        [&] { return preferences().find("RestartCount=0") != std::string::npos; }, 10000))
        << preferences();

    const std::string file = preferences();
    const auto resetAt = std::stoll(file.substr(file.find("LastResetTime=") + 14));
    EXPECT_GE(resetAt, now);
    EXPECT_LE(resetAt, now + 120);
    EXPECT_EQ(file, "[Audio]\r\nVolume=80\r\n[FaultSender]\r\nRestartCount=0\r\nLastResetTime=" +
                        std::to_string(resetAt) + "\r\nLastRestartTime=7\r\n[Video]\r\nFps=30\r\n");

    // Alt+F4, the close box's key, declines as "不发送" does: the dialog closes and the ticked
    // box starts the launcher. One key, pressed again only while the dialog is still there,
    // since a loaded X server now and then drops a key.
    std::optional<int> exitCode;
    for (int attempt = 0; attempt < 3 && !exitCode; ++attempt) {
        if (display().findWindow("发送错误报告", 0)) {
            display().pressKey(window, "alt+F4");
        }
        exitCode = program->waitForExit(10000);
    }
    if (!exitCode) {
        screenshot("fault-sender-decline-failed");
    }
    EXPECT_EQ(exitCode, 0) << program->standardError();
    expectLauncherStarted();
    EXPECT_EQ(preferences(), file) << "a decline changes nothing in the file";
}

// Nobody at the machine: after the real 60 s the report goes out, the dialog closes without a
// single box, the launcher comes back and the expiry is counted.
TEST_F(WineFaultSenderTest, UnattendedExpirySendsWithoutABoxAndCountsTheRestart) {
    kelo::crash::test::CrashReportServer server(area.path(), port);
    const auto now = static_cast<long long>(std::time(nullptr));
    writeFile(install.path() / "config/preferences.ini",
              "[FaultSender]\r\nRestartCount=0\r\nLastResetTime=" + std::to_string(now - 60) +
                  "\r\n");
    const auto program = startFaultSender();
    ASSERT_NE(dialog(*program), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // a few ticks of the countdown
    screenshot("fault-sender-countdown");

    std::optional<int> exitCode;
    bool boxSeen = false;
    for (int i = 0; i < 120 && !exitCode; ++i) {
        boxSeen = boxSeen || display().findWindow("FaultSender", 0).has_value();
        exitCode = program->waitForExit(1000);
    }
    EXPECT_EQ(exitCode, 0) << program->standardError();
    EXPECT_FALSE(boxSeen);
    expectLauncherStarted();
    ASSERT_EQ(server.reports().size(), 1u) << server.php().errorLog();
    EXPECT_EQ(readFile(server.reports()[0] / "files/crash_dump_file0"), newestDump);
    EXPECT_NE(preferences().find("RestartCount=1\r\n"), std::string::npos) << preferences();
    EXPECT_NE(preferences().find("LastRestartTime="), std::string::npos) << preferences();
}

} // namespace
