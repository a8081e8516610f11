/*
 * Runs the client stub from a temporary installation folder and checks what it leaves behind. Each
 * run adds a line to a starts log. A running mark is held only while the stub runs. A crash leaves
 * a minidump and starts the crash reporter. Copies can carry another product version. stubOptions
 * gives every child this test's runtime folder, fields splits a log line at its tabs, and waitFor
 * polls a condition for up to 10 s.
 */
#include "StubVersion.h"
#include "kelo/platform/ProductVersion.h"
#include "kelo/platform/RunningMark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::ChildProcessOptions;
using kelo::test::TempInstallFolder;

namespace {

// Runs the stand-in in its installation folder, with that folder's environment but
// this test's runtime folder, so the test can probe the running mark.
ChildProcessOptions stubOptions(const TempInstallFolder& install,
                                std::vector<std::string> arguments) {
    ChildProcessOptions options = install.processOptions(std::move(arguments));
    options.environment["XDG_RUNTIME_DIR"] = std::getenv("XDG_RUNTIME_DIR");
    return options;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each tab ends one field and the text after the last tab becomes the final field, so a line
    // without tabs gives one field and a trailing tab gives an empty last field.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    return parts;
}

// Waits at most 10 s for \p condition.
bool waitFor(const std::function<bool()>& condition) {
    return kelo::test::waitUntil(condition, 10000);
}

} // namespace

TEST(ClientStub, RecordsEachStartAndHoldsTheRunningMarkWhileItRuns) {
    TempInstallFolder install;
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    // No other process may already hold the mark, or the later checks would prove nothing.
    ASSERT_FALSE(kelo::platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));

    // The first client stays up for up to 60 s, long enough for the second start; it is killed
    // explicitly afterwards.
    ChildProcessOptions options = stubOptions(install, {"--headless", "--exit-after-ms", "60000"});
    options.workingFolder = install.home();
    ChildProcess running(stub, options);
    // The starts log appears only once the client has started, so waiting for it orders the checks
    // that follow.
    ASSERT_TRUE(waitFor([&] { return install.exists("KeloTalk.starts"); }));
    EXPECT_TRUE(
        waitFor([] { return kelo::platform::RunningMark::isHeldElsewhere("OrventKeloTalk"); }));

    const auto second = ChildProcess::run(stub, stubOptions(install, {"--headless"}), 10000);
    // Exit code 1 marks the refused second start; that start is still logged, which the count of
    // three lines below relies on.
    EXPECT_EQ(second.exitCode, 1) << "a second client refuses to run";

    running.kill();
    // The mark is checked right after the kill, with no waiting.
    EXPECT_FALSE(kelo::platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));

    const auto quick = ChildProcess::run(
        stub, stubOptions(install, {"--headless", "--exit-after-ms", "10"}), 10000);
    EXPECT_EQ(quick.exitCode, 0);

    const std::string starts = install.readFile("KeloTalk.starts");
    // Three logged starts: the long run, the refused one and the quick one, each line ending in a
    // newline.
    ASSERT_EQ(std::count(starts.begin(), starts.end(), '\n'), 3) << starts;
    const auto first = fields(starts.substr(0, starts.find('\n')));
    ASSERT_EQ(first.size(), 3u);
    // 19 characters is the length of a date and time with seconds and no zone.
    EXPECT_EQ(first[0].size(), 19u) << "ISO date and time: " << first[0];
    EXPECT_EQ(first[1], KELO_STUB_VERSION);
    // The third field is the working folder, which only the first run set to the home folder.
    EXPECT_EQ(first[2], install.home().string());
}

TEST(ClientStub, ACrashLeavesAMinidumpStartsTheCrashReporterAndFails) {
    TempInstallFolder install;
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    // The fake reporter is a shell script that only writes reporter.ran beside itself, proving the
    // stub launched it.
    install.writeFile("FaultSender.exe",
                      "#!/bin/sh\necho started > \"$(dirname \"$0\")/reporter.ran\"\n");
    fs::permissions(install.file("FaultSender.exe"), fs::perms::owner_all);

    const auto result = ChildProcess::run(stub, stubOptions(install, {"--crash"}), 10000);
    // Exit code 3 is what a crash returns, as the window test below also expects.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_TRUE(waitFor([&] { return install.exists("reporter.ran"); }));

    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(install.file("dump")))
        dumps.push_back(entry.path());
    // The dump folder must hold exactly one dump, named by its time, with a .dat extension and
    // beginning with the MDMP minidump signature.
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].extension(), ".dat");
    EXPECT_EQ(dumps[0].stem().string().size(), 15u) << "yyyyMMdd-HHmmss: " << dumps[0];
    EXPECT_TRUE(kelo::test::readFile(dumps[0]).starts_with("MDMP")) << "a minidump";
}

TEST(ClientStub, CopiesCarryAnotherVersion) {
    TempInstallFolder install;
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    const std::string copy = install.file("KeloTalk190.exe").string();

    // An empty result means success; the copy gets the new version while the original keeps its
    // built-in one.
    EXPECT_EQ(kelo::client_stub::copyWithProductVersion(stub, copy, "0,9,0,0190"), "");
    EXPECT_EQ(kelo::platform::fileProductVersion(copy), "0,9,0,0190");
    EXPECT_EQ(kelo::platform::fileProductVersion(stub), KELO_STUB_VERSION);
    // Writing a shorter version over the same copy also succeeds.
    EXPECT_EQ(kelo::client_stub::copyWithProductVersion(stub, copy, "0,9,1"), "");
    EXPECT_EQ(kelo::platform::fileProductVersion(copy), "0,9,1");
    const auto run = ChildProcess::run(
        copy, stubOptions(install, {"--headless", "--exit-after-ms", "0"}), 10000);
    EXPECT_EQ(run.exitCode, 0);
    // The run logs the version read from its own file as the middle, tab-delimited field.
    EXPECT_NE(install.readFile("KeloTalk.starts").find("\t0,9,1\t"), std::string::npos);

    const std::string longer = install.file("longer.exe").string();
    // This longer version is refused with a non-empty message, and no partial copy is left.
    EXPECT_NE(kelo::client_stub::copyWithProductVersion(stub, longer, "0,9,0,0190-long"), "");
    EXPECT_FALSE(fs::exists(longer));

    // Versions of any length come from stand-ins built with their own version.
    EXPECT_EQ(kelo::platform::fileProductVersion(KELO_STUB_BLANK_VERSION), "0, 9, 0, 183");
}

TEST(ClientStub, ItsWindowIsTitledKeloTalkAndItsButtonSimulatesACrash) {
    // A virtual X display lets the test find the window and send it keys.
    kelo::test::XvfbDisplay display;
    TempInstallFolder install;
    install.setDisplay(display.display());
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    install.writeFile("FaultSender.exe",
                      "#!/bin/sh\necho started > \"$(dirname \"$0\")/reporter.ran\"\n");
    fs::permissions(install.file("FaultSender.exe"), fs::perms::owner_all);

    ChildProcess client(stub, stubOptions(install, {}));
    // Waits up to 20 s for a window with that title; the client's error output is shown if none
    // appears.
    const auto window = display.findWindow("KeloTalk", 20000);
    ASSERT_TRUE(window.has_value()) << client.standardError();
    EXPECT_EQ(display.windowName(*window), "KeloTalk");
    EXPECT_TRUE(kelo::platform::RunningMark::isHeldElsewhere("OrventKeloTalk"));

    display.pressKey(*window, "space"); // the crash button is the one focusable widget
    EXPECT_EQ(client.waitForExit(20000), 3);
    EXPECT_TRUE(waitFor([&] { return install.exists("reporter.ran"); }));
    EXPECT_TRUE(fs::exists(install.file("dump")) && !fs::is_empty(install.file("dump")));
}
