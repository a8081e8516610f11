#include "CrashReportServer.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using kelo::test::ChildProcess;

// The whole road after a crash: a real FaultSender.exe in an installation folder, a dump
// left by the client, PHP behind nginx as the crash server, a launcher stand-in that
// notes where it was started.
class FaultSenderProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.copyProgram("FaultSender.exe");
        install.writeFile("StartKelo.exe", "#!/bin/sh\npwd > launcher-started\n");
        fs::permissions(install.file("StartKelo.exe"), fs::perms::owner_all);
        // The earlier-named dump holds only text. Only the later one's bytes are expected on the
        // server.
        install.writeFile("dump/20261211-235959.dat", "old dump");
        // Because 13 and 256 share no factor, each run of 256 bytes holds every byte value once,
        // NUL and high bytes included, over 3000 bytes in all.
        for (int i = 0; i < 3000; ++i) {
            newestDump += static_cast<char>(i * 13 % 256);
        }
        install.writeFile("dump/20261212-101500.dat", newestDump);
        // The program's windows appear on the Xvfb display, where findWindow and pressKey reach
        // them.
        install.setDisplay(display.display());
    }

    std::unique_ptr<ChildProcess> startFaultSender() {
        return std::make_unique<ChildProcess>(install.file("FaultSender.exe"),
                                              install.processOptions());
    }

    std::vector<fs::path> reports() const { return server.reports(); }

    // The recorded directory must equal the canonical installation path plus the newline pwd
    // writes, so the launcher was started from the installation folder.
    void expectLauncherStarted() {
        ASSERT_TRUE(
            kelo::test::waitUntil([&] { return install.exists("launcher-started"); }, 5000));
        EXPECT_EQ(install.readFile("launcher-started"),
                  fs::canonical(install.path()).string() + "\n");
    }

    // Members are initialised in declaration order, so area exists before server takes its path.
    kelo::test::TempFolder area{"kelo-crash-e2e"};
    kelo::crash::test::CrashReportServer server{area.path(),
                                                kelo::test::builtInPort("KELO_CRASH_REPORT_HOST")};
    kelo::test::TempInstallFolder install;
    kelo::test::XvfbDisplay display;
    std::string newestDump;
};

TEST_F(FaultSenderProgramTest, TheUserSendsTheReportAndTheLauncherComesBack) {
    const auto program = startFaultSender();
    // Waits up to 20 s for the report dialog by its window title.
    const auto dialog = display.findWindow("发送错误报告", 20000);
    ASSERT_TRUE(dialog) << program->standardError();

    // Focus starts on "提供更多信息"; the tab order runs description, account, send.
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "crash after login");
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "kelo_user");
    display.pressKey(*dialog, "Tab");
    // Return on the send button, the third Tab stop.
    display.pressKey(*dialog, "Return");

    // A box titled FaultSender follows the send, and by then the report must already be on the
    // server.
    const auto thanks = display.findWindow("FaultSender", 20000);
    ASSERT_TRUE(thanks) << program->standardError();
    ASSERT_EQ(reports().size(), 1u) << server.php().errorLog();
    // Confirming the box lets the program go on to start the launcher and exit.
    display.pressKey(*thanks, "Return");

    EXPECT_EQ(program->waitForExit(20000), 0) << program->standardError();
    expectLauncherStarted();
    const fs::path report = reports().at(0);
    EXPECT_EQ(kelo::test::readFile(report / "fields/passport"), "kelo_user");
    EXPECT_EQ(kelo::test::readFile(report / "fields/crashDesc"), "crash after login");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0.name"), "20261212-101500.dat");
    EXPECT_EQ(kelo::test::readFile(report / "files/crash_dump_file0"), newestDump);
    EXPECT_TRUE(install.exists("dump/20261212-101500.dat")); // dumps are never removed
}

// Nobody at the machine: after the real 60 s the report goes out and the dialog closes
// without a single box.
TEST_F(FaultSenderProgramTest, UnattendedExpirySendsAndClosesWithoutABox) {
    const auto now = static_cast<long long>(std::time(nullptr));
    // Seeds a restart count of 0 and a reset time one minute ago, with CRLF line ends. Afterwards
    // the count must read 1 and a LastRestartTime key must exist.
    install.writeFile(
        "config/preferences.ini",
        "[FaultSender]\r\nRestartCount=0\r\nLastResetTime=" + std::to_string(now - 60) + "\r\n");
    const auto program = startFaultSender();
    ASSERT_TRUE(display.findWindow("发送错误报告", 20000)) << program->standardError();

    std::optional<int> exitCode;
    bool boxSeen = false;
    // Up to 90 rounds, each checking instantly for a FaultSender box and then waiting up to 1 s
    // for exit. That spans the 60 s expiry with room to spare, and boxSeen stays true once any
    // round saw a box.
    for (int i = 0; i < 90 && !exitCode; ++i) {
        boxSeen = boxSeen || display.findWindow("FaultSender", 0).has_value();
        exitCode = program->waitForExit(1000);
    }
    EXPECT_EQ(exitCode, 0) << program->standardError();
    EXPECT_FALSE(boxSeen);
    expectLauncherStarted();
    ASSERT_EQ(reports().size(), 1u) << server.php().errorLog();
    EXPECT_EQ(kelo::test::readFile(reports()[0] / "files/crash_dump_file0"), newestDump);
    const std::string preferences = install.readFile("config/preferences.ini");
    EXPECT_NE(preferences.find("RestartCount=1"), std::string::npos) << preferences;
    EXPECT_NE(preferences.find("LastRestartTime="), std::string::npos) << preferences;
}

} // namespace
