// The crash road into the collector: a real FaultSender.exe sends the client's dump to the
// intake, the processor signs it, and the crash's group is on the operators' page.
#include "CollectorSite.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/HttpExchange.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace kelo::collector::test {
namespace {

TEST(CollectorRoadTest, ASentReportEndsAsAGroupOnThePage) {
    CollectorSite site({}, 1 << 20, kelo::test::builtInPort("KELO_CRASH_REPORT_HOST"));
    kelo::test::TempInstallFolder install;
    kelo::test::XvfbDisplay display;
    install.copyProgram("FaultSender.exe");
    install.writeFile("StartKelo.exe", "#!/bin/sh\n");
    std::filesystem::permissions(install.file("StartKelo.exe"), std::filesystem::perms::owner_all);
    const std::string dump = "MDMP\nversion 0,9,0,0190\nfunction writeDecodedSample\n";
    install.writeFile("dump/20261214-101500.dat", dump);
    install.setDisplay(display.display());

    kelo::test::ChildProcess sender(install.file("FaultSender.exe"), install.processOptions());
    const auto dialog = display.findWindow("发送错误报告", 20000);
    ASSERT_TRUE(dialog) << sender.standardError();
    // Focus starts on "提供更多信息"; the tab order runs description, account, send.
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "froze after joining a channel");
    display.pressKey(*dialog, "Tab");
    display.typeText(*dialog, "kelo_user");
    display.pressKey(*dialog, "Tab");
    display.pressKey(*dialog, "Return");
    const auto thanks = display.findWindow("FaultSender", 20000);
    ASSERT_TRUE(thanks) << sender.standardError();
    display.pressKey(*thanks, "Return");
    EXPECT_EQ(sender.waitForExit(20000), 0) << sender.standardError();

    kelo::test::ChildProcessOptions processor;
    processor.arguments = site.runOnce(std::getenv("KELO_FAKE_SIGNATURE"));
    const auto processed =
        kelo::test::ChildProcess::run(CollectorSite::processor(), processor, 60000);
    ASSERT_EQ(processed.exitCode, 0) << processed.standardError;
    const auto rows = site.connect()->query(
        "SELECT passport_text, description_text, dump_name_text, state, version, signature"
        " FROM reports");
    ASSERT_EQ(rows.size(), 1u) << site.php().errorLog();
    EXPECT_EQ(rows[0], (PgRow{"kelo_user", "froze after joining a channel", "20261214-101500.dat",
                              "processed", "0,9,0,0190", "writeDecodedSample"}));

    const auto page = kelo::test::httpExchange(
        site.nginx().port(), "GET /crashes/index.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Authorization: Basic b3BlcmF0b3I6Y3Jhc2gtcGFnZXM=\r\n"
                             "Connection: close\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(">writeDecodedSample</a>"), std::string::npos) << page.body;
}

} // namespace
} // namespace kelo::collector::test
