// The crash road into the collector: the client stand-in crashes for real and writes a
// minidump, the real FaultSender.exe sends it to the intake, the processor has the real
// signature program read it with the release's debug file, and the crash's group is on the
// operators' page, named by its function and file:line.
#include "CollectorSite.h"
#include "MinidumpReader.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/HttpExchange.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <regex>

namespace kelo::collector::test {
namespace {

namespace fs = std::filesystem;
using kelo::test::ChildProcess;

kelo::test::HttpResponse operatorGet(CollectorSite& site, const std::string& target) {
    // "operator:crash-pages"
    return kelo::test::httpExchange(site.nginx().port(),
                                    "GET " + target +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        "Authorization: Basic b3BlcmF0b3I6Y3Jhc2gtcGFnZXM=\r\n"
                                        "Connection: close\r\n\r\n");
}

TEST(CollectorRoadTest, TheClientsRealCrashEndsAsAGroupNamedByItsFunctionAndLine) {
    CollectorSite site({}, 1 << 20, kelo::test::builtInPort("KELO_CRASH_REPORT_HOST"));
    kelo::test::TempInstallFolder install;
    kelo::test::XvfbDisplay display;
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    install.copyProgram("FaultSender.exe");
    install.writeFile("StartKelo.exe", "#!/bin/sh\n");
    fs::permissions(install.file("StartKelo.exe"), fs::perms::owner_all);
    install.setDisplay(display.display());

    // The stand-in's crash handler writes the dump and starts FaultSender.exe.
    const auto crash =
        ChildProcess::run(stub, install.processOptions({"--headless", "--crash"}), 20000);
    EXPECT_EQ(crash.exitCode, 3) << crash.standardError;
    const auto dialog = display.findWindow("发送错误报告", 20000);
    ASSERT_TRUE(dialog);
    // Focus starts on "提供更多信息"; the tab order runs description, account, send.
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "froze after joining a channel");
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "kelo_user");
    display.pressKey(*dialog, "Tab");
    display.pressKey(*dialog, "Return");
    const auto thanks = display.findWindow("FaultSender", 20000);
    ASSERT_TRUE(thanks) << site.php().errorLog();
    display.pressKey(*thanks, "Return");

    // The publisher keeps each release's debug files by build id.
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(install.file("dump"))) {
        dumps.push_back(entry.path());
    }
    ASSERT_EQ(dumps.size(), 1u);
    const auto reading = kelo::crash_analysis::readMinidump(kelo::test::readBytes(dumps[0]));
    ASSERT_TRUE(reading.dump) << reading.failure;
    const std::string buildId = reading.dump->modules.front().buildId;
    ASSERT_GE(buildId.size(), 8u);
    const fs::path symbols = install.file("symbols");
    const fs::path debug =
        symbols / ".build-id" / buildId.substr(0, 2) / (buildId.substr(2) + ".debug");
    fs::create_directories(debug.parent_path());
    fs::copy_file(stub, debug);

    kelo::test::ChildProcessOptions processor;
    processor.arguments =
        site.runOnce(kelo::test::TempInstallFolder::binDir() / "kelo_minidump_signature");
    processor.arguments.insert(processor.arguments.end(), {"--symbols", symbols.string()});
    const auto processed = ChildProcess::run(CollectorSite::processor(), processor, 120000);
    ASSERT_EQ(processed.exitCode, 0) << processed.standardError;
    const auto rows = site.connect()->query(
        "SELECT passport_text, description_text, state, module, signature FROM reports");
    ASSERT_EQ(rows.size(), 1u) << site.php().errorLog();
    EXPECT_EQ(rows[0][0], "kelo_user");
    EXPECT_EQ(rows[0][1], "froze after joining a channel");
    EXPECT_EQ(rows[0][2], "processed") << processed.standardError;
    EXPECT_EQ(rows[0][3], "KeloTalk.exe");
    EXPECT_TRUE(
        rows[0][4].value_or("").starts_with("kelo::client_stub::writeDecodedSample(int*, int) | "))
        << rows[0][4].value_or("");

    const auto top = operatorGet(site, "/crashes/index.php");
    EXPECT_EQ(top.status, 200);
    std::smatch link;
    ASSERT_TRUE(std::regex_search(top.body, link, std::regex("href=\"(group\\.php\\?[^\"]+)\"")))
        << top.body;
    EXPECT_NE(top.body.find("kelo::client_stub::writeDecodedSample(int*, int) | "),
              std::string::npos);
    const std::string target =
        "/crashes/" + std::regex_replace(link[1].str(), std::regex("&amp;"), "&");
    const auto group = operatorGet(site, target);
    EXPECT_EQ(group.status, 200) << target;
    EXPECT_TRUE(std::regex_search(
        group.body, std::regex("<td>KeloTalk.exe!kelo::client_stub::writeDecodedSample\\(int\\*, "
                               "int\\) \\(CrashSite.cpp:[0-9]+\\)</td>")))
        << group.body;
}

} // namespace
} // namespace kelo::collector::test
