// The road of a crash on Windows: the KeloTalk.exe stand-in, the Windows build, crashes in an
// installation an update brought to 0,9,0,0190. FaultSender.exe sends the report to the PHP
// collector behind nginx and starts the real StartKelo.exe, which finds the client current on
// the update server (a release the Linux publisher made, nginx on loopback) and brings it
// back. Run by the Windows build's ctest, in the Wine prefix the test command prepares.
#include "WineSession.h"

#include "CrashReportServer.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/PublishedReleaseSite.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wine = kelo::test::wine;
using kelo::test::ChildProcess;
using kelo::test::readFile;
using kelo::test::waitUntil;
using kelo::test::writeFile;

constexpr char kNew[] = "0,9,0,0190";

// \return the lines of the client's start record: time, version and working folder.
std::vector<std::vector<std::string>> clientStarts(const fs::path& install) {
    std::vector<std::vector<std::string>> starts;
    const fs::path record = install / "KeloTalk.starts";
    std::istringstream lines(fs::exists(record) ? readFile(record) : std::string());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        starts.push_back(fields);
    }
    return starts;
}

class WineCrashRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        publish();
        for (const char* program : {"StartKelo.exe", "FaultSender.exe"})
            fs::copy_file(wine::windowsBin() / program, install.path() / program);
        fs::copy_file(wine::fromEnvironment("KELO_WINDOWS_NEW_CLIENT"),
                      install.path() / "KeloTalk.exe");
        wine::copyRuntime(install.path());
        // As the applier left it: the new version in the registry.
        const auto added = wine::run({"reg", "add", wine::kVersionKey, "/v", "current_version",
                                      "/t", "REG_SZ", "/d", kNew, "/f"});
        ASSERT_EQ(added.exitCode, 0) << added.standardError;
    }

    void TearDown() override { wine::endProgramsIn(install.path()); }

    fs::path served() const { return area.path() / "served"; }

    // The release that brought the installation to the new version, on the update server.
    void publish() {
        const fs::path old = area.path() / "old";
        const fs::path next = area.path() / "new";
        fs::create_directories(old);
        fs::create_directories(next);
        fs::copy_file(wine::windowsBin() / "KeloTalk.exe", old / "KeloTalk.exe");
        fs::copy_file(wine::fromEnvironment("KELO_WINDOWS_NEW_CLIENT"), next / "KeloTalk.exe");
        writeFile(area.path() / "notes.txt", "0190：修复了若干问题。\n");
        const std::vector<std::string> arguments = {
            "--old",
            old.string(),
            "--new",
            next.string(),
            "--notes",
            (area.path() / "notes.txt").string(),
            "--version",
            kNew,
            "--base-url",
            "http://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")),
            "--out",
            served().string()};
        const auto result = ChildProcess::run(wine::fromEnvironment("KELO_PUBLISH"),
                                              {.arguments = arguments}, 30000);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    kelo::test::TempFolder area{"kelo-wine-crash-road"};
    kelo::test::TempFolder install{"kelo-wine-install"};
};

// The user describes the crash and sends; the collector stores the report with the dump the
// client left, and the launcher, started in the installation's folder, asks the update server
// with the new version and brings the client back.
TEST_F(WineCrashRoadTest, TheReportIsStoredAndTheLauncherBringsTheClientBack) {
    kelo::crash::test::CrashReportServer crashServer(
        area.path() / "collector", kelo::test::builtInPort("KELO_CRASH_REPORT_HOST"));
    kelo::test::NginxServer updateServer(
        kelo::test::publishedReleaseSite(served(), kelo::test::builtInPort("KELO_UPDATE_HOST")));
    const auto& display = wine::display();

    // The client runs from another working folder, so only a launcher started in the
    // installation's own folder hands that folder on to the client it brings back.
    kelo::test::ChildProcessOptions options;
    options.arguments = {(install.path() / "KeloTalk.exe").string(), "--crash"};
    options.workingFolder = area.path();
    options.environment = display.environment();
    ChildProcess client("wine", options);
    EXPECT_EQ(client.waitForExit(60000), 3) << client.standardError();
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(install.path() / "dump"))
        dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);

    const auto dialog = display.findWindow("发送错误报告", 120000);
    ASSERT_TRUE(dialog) << client.standardError();
    // Wine maps the X window before the dialog takes keys: a click on its text makes it the
    // active window, as a user's would.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    display.click(*dialog, 40, 8);
    wine::screenshot("wine-crash-1-dialog");
    // Focus starts on "提供更多信息"; the tab order runs description, account, send.
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "crash after login");
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "kelo_user");
    wine::screenshot("wine-crash-2-report");
    display.pressKey(*dialog, "Tab");
    display.pressKey(*dialog, "Return");

    const auto thanks = display.findWindow("FaultSender", 30000);
    ASSERT_TRUE(thanks) << crashServer.php().errorLog();
    wine::screenshot("wine-crash-3-sent");
    display.pressKey(*thanks, "Return");

    ASSERT_TRUE(waitUntil([&] { return clientStarts(install.path()).size() == 2; }, 90000))
        << "the client did not come back; update server: " << updateServer.errorLog();
    EXPECT_TRUE(display.findWindow("KeloTalk", 30000));
    wine::screenshot("wine-crash-4-client-back");

    ASSERT_EQ(crashServer.reports().size(), 1u) << crashServer.php().errorLog();
    const fs::path report = crashServer.reports().at(0);
    EXPECT_EQ(readFile(report / "fields/passport"), "kelo_user");
    EXPECT_EQ(readFile(report / "fields/crashDesc"), "crash after login");
    EXPECT_EQ(readFile(report / "files/crash_dump_file0.name"), dumps[0].filename().string());
    EXPECT_EQ(readFile(report / "files/crash_dump_file0"), readFile(dumps[0]));

    EXPECT_EQ(
        updateServer.requestedPaths(),
        std::vector<std::string>{std::string("/auto_update_new.php?action=auto&ver=") + kNew});
    const auto starts = clientStarts(install.path());
    ASSERT_EQ(starts.at(1).size(), 3u);
    EXPECT_EQ(starts[1][1], kNew);
    EXPECT_EQ(starts[1][2], "Z:" + install.path().string());
    EXPECT_EQ(wine::registryVersion(), kNew);
}

} // namespace
