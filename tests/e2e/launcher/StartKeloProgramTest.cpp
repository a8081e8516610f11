#include "kelo/platform/ProductVersion.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::NginxServer;
using kelo::test::waitUntil;

namespace {

//! The update server's host and port that the test build has fixed.
std::string updateHost() {
    const char* host = std::getenv("KELO_UPDATE_HOST");
    return host ? host : "";
}

std::string releaseAnswer(const std::string& version) {
    const std::string base = "http://" + updateHost() + "/OlineUpDate/" + version;
    return version + "#" + base + "/mft_files.txt#" + base + "/repos/";
}

class StartKeloProgram : public testing::Test {
protected:
    StartKeloProgram() {
        install.copyProgram("StartKelo.exe");
        install.copyProgram("KeloTalk.exe");
        install.setDisplay(display.display());
    }

    //! Serves the version answer and, below it, the release tree in `served`.
    void serve(const std::string& answer) {
        kelo::test::NginxOptions options;
        options.root = served.path();
        options.port = kelo::test::builtInPort("KELO_UPDATE_HOST");
        options.serverConfig = "location = /auto_update_new.php { default_type text/plain; "
                               "return 200 \"" +
                               answer + "\"; }";
        server = std::make_unique<NginxServer>(options);
    }

    std::unique_ptr<ChildProcess> startLauncher() {
        return std::make_unique<ChildProcess>(install.file("StartKelo.exe"),
                                              install.processOptions());
    }

    //! The client creates its start record before it writes the line into it.
    bool clientStarted() const {
        return install.exists("KeloTalk.starts") &&
               install.readFile("KeloTalk.starts").ends_with('\n');
    }

    //! The dialog shows why the client did not start and stays until it is closed.
    void expectStartErrorShown(ChildProcess& launcher) {
        const auto dialog = display.findWindow("Kelo 启动程序", 20000);
        ASSERT_TRUE(dialog) << launcher.standardError();
        EXPECT_FALSE(launcher.waitForExit(500));
        EXPECT_FALSE(clientStarted());
        // nginx logs a request after its answer has gone out.
        EXPECT_TRUE(server->waitForRequests(1, 10000));
        EXPECT_EQ(server->requestedPaths().size(), 1u);
        EXPECT_EQ(pressUntilExit(launcher, *dialog), 0);
        EXPECT_FALSE(clientStarted());
    }

    //! Presses \p key on \p window until the launcher ends, at most 10 times: a key pressed
    //! while a new window is still taking the focus is lost on a busy machine.
    //! \return the launcher's exit code, nothing when it never ended.
    std::optional<int> pressUntilExit(ChildProcess& launcher, kelo::test::WindowId window,
                                      const char* key = "Escape") {
        for (int press = 0; press < 10; ++press) {
            try {
                display.pressKey(window, key);
            } catch (const std::runtime_error&) {
                // The window went between the launcher's last look and this key.
            }
            if (const auto code = launcher.waitForExit(2000))
                return code;
        }
        return std::nullopt;
    }

    kelo::test::XvfbDisplay display;
    kelo::test::TempInstallFolder install;
    kelo::test::TempFolder served;
    std::unique_ptr<NginxServer> server;
};

TEST(StartKeloFile, CarriesItsProductVersion) {
    kelo::test::TempInstallFolder install;
    EXPECT_EQ(kelo::platform::fileProductVersion(install.copyProgram("StartKelo.exe").string()),
              "0,9,0,0182_test");
}

TEST_F(StartKeloProgram, ARunningClientIsReportedAndNothingElseHappens) {
    serve(releaseAnswer("0,9,0,0190"));
    ChildProcess client(install.file("KeloTalk.exe"), install.processOptions({"--headless"}));
    ASSERT_TRUE(install.waitForProgram("KeloTalk.exe", 10000));
    ASSERT_TRUE(waitUntil([&] { return clientStarted(); }, 10000));
    const std::string startsBefore = install.readFile("KeloTalk.starts");

    auto launcher = startLauncher();
    const auto box = display.findWindow("提示", 20000);
    ASSERT_TRUE(box) << launcher->standardError();
    EXPECT_EQ(display.windowGeometry(*box).width, 317);
    EXPECT_FALSE(launcher->waitForExit(500)); // the box waits for the user
    EXPECT_EQ(pressUntilExit(*launcher, *box), 0);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(install.readFile("KeloTalk.starts"), startsBefore);
    EXPECT_FALSE(install.exists("mftapply"));
}

TEST_F(StartKeloProgram, UpToDateStartsTheClientWithoutAWindow) {
    serve(releaseAnswer("0,9,0,0182"));
    auto launcher = startLauncher();
    EXPECT_EQ(launcher->waitForExit(20000), 0) << launcher->standardError();
    EXPECT_TRUE(waitUntil([&] { return clientStarted(); }, 10000));
    EXPECT_TRUE(server->waitForRequests(1, 10000));
    ASSERT_EQ(server->requestedPaths().size(), 1u);
    EXPECT_EQ(server->requestedPaths().at(0), "/auto_update_new.php?action=auto&ver=0,9,0,0182");
    // The version came from the client executable and is kept for the next start.
    const std::string store = kelo::test::readFile(install.configHome() / "Orvent" / "Kelo.conf");
    EXPECT_NE(store.find("current_version=\"0,9,0,0182\""), std::string::npos) << store;
    EXPECT_FALSE(display.findWindow("Kelo 启动程序", 200));
    EXPECT_FALSE(display.findWindow("提示", 200));
}

// The launcher finds the client's folder through its own file name.
TEST_F(StartKeloProgram, UnderAnotherFileNameTheClientIsNotStarted) {
    fs::rename(install.file("StartKelo.exe"), install.file("Kelo.exe"));
    serve(releaseAnswer("0,9,0,0182"));
    ChildProcess launcher(install.file("Kelo.exe"), install.processOptions());
    expectStartErrorShown(launcher);
}

TEST_F(StartKeloProgram, AClientThatCannotBeStartedIsReported) {
    install.writeFile("Kelo.ini", "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    fs::remove(install.file("KeloTalk.exe"));
    install.writeFile("KeloTalk.exe", "not a program"); // and not executable
    serve(releaseAnswer("0,9,0,0182"));
    auto launcher = startLauncher();
    expectStartErrorShown(*launcher);
}

// Translations come from "translation" below the working folder, not from the program's folder.
TEST_F(StartKeloProgram, TheTranslationIsLoadedFromTheWorkingFolder) {
    install.writeFile("Kelo.ini", "[ui]\nlanguage=xx\n");
    kelo::test::TempFolder working;
    fs::create_directories(working.path() / "translation");
    fs::copy_file(KELO_TEST_QM_DIR "/working_folder.qm",
                  working.path() / "translation" / "Kelo_xx.qm");
    fs::create_directories(install.file("translation"));
    fs::copy_file(KELO_TEST_QM_DIR "/program_folder.qm", install.file("translation/Kelo_xx.qm"));
    auto options = install.processOptions();
    options.workingFolder = working.path();

    // No server: the question box comes, titled by the translation.
    ChildProcess launcher(install.file("StartKelo.exe"), options);
    const auto box = display.findWindow("Hint from the working folder", 30000);
    ASSERT_TRUE(box) << launcher.standardError();
    EXPECT_FALSE(display.findWindow("Hint from the program folder", 200));
    EXPECT_EQ(pressUntilExit(launcher, *box), 0);
}

TEST_F(StartKeloProgram, ServerDownAsksAndOkStartsTheClient) {
    auto launcher = startLauncher();
    const auto box = display.findWindow("提示", 30000);
    ASSERT_TRUE(box) << launcher->standardError();
    EXPECT_FALSE(clientStarted());
    EXPECT_EQ(pressUntilExit(*launcher, *box, "Return"), 0);
    EXPECT_TRUE(waitUntil([&] { return clientStarted(); }, 10000));
}

TEST_F(StartKeloProgram, AnAcceptedUpdateIsDownloadedAndHandedToTheApplier) {
    // A stand-in applier that only records that it was started.
    install.writeFile("mftapply.exe",
                      "#!/bin/sh\necho started > \"$(dirname \"$0\")/mftapply.started\"\n");
    fs::permissions(install.file("mftapply.exe"), fs::perms::owner_all, fs::perm_options::add);
    const fs::path release = served.path() / "OlineUpDate" / "0,9,0,0190";
    kelo::test::writeFile(release / "mft_files.txt",
                          "+ data/new.txt 9\n+ notes.txt 5\n#0,9,0,0190\n");
    kelo::test::writeFile(release / "mft_info.txt", "更好用了");
    kelo::test::writeFile(release / "repos" / "data" / "new.txt", "new stuff");
    kelo::test::writeFile(release / "repos" / "notes.txt", "notes");
    serve(releaseAnswer("0,9,0,0190"));

    auto launcher = startLauncher();
    const auto question = display.findWindow("提示", 20000);
    ASSERT_TRUE(question) << launcher->standardError();
    display.pressKey(*question, "Return");

    const auto dialog = display.findWindow("Kelo 启动程序", 20000);
    ASSERT_TRUE(dialog) << launcher->standardError();
    EXPECT_EQ(display.windowGeometry(*dialog).width, 565);
    ASSERT_TRUE(waitUntil([&] { return install.exists("mftapply/data/new.txt"); }, 20000));
    EXPECT_EQ(install.readFile("mftapply/data/new.txt"), "new stuff");
    EXPECT_FALSE(launcher->waitForExit(1000)); // waits for "确 定"
    EXPECT_FALSE(install.exists("mftapply.started"));

    // "确 定" sits at the right end of the bottom strip.
    display.click(*dialog, 565 - 21 - 35, 268 - 17);
    EXPECT_EQ(launcher->waitForExit(10000), 0);
    EXPECT_TRUE(waitUntil([&] { return install.exists("mftapply.started"); }, 10000));
    EXPECT_FALSE(clientStarted());
}

// The language comes from the setting ui/language, else from the system locale; the
// translation is read from "translation" below the working folder, and Chinese, the texts'
// own language, needs none: it is what every other locale gets.
struct LanguageCase {
    const char* name;
    const char* languageSetting; // empty: none
    const char* locale;
    const char* question;
    const char* dialog;
};

class StartKeloLanguage : public StartKeloProgram,
                          public testing::WithParamInterface<LanguageCase> {};

TEST_P(StartKeloLanguage, AsksInTheUsersLanguage) {
    const LanguageCase& c = GetParam();
    fs::create_directories(install.file("translation"));
    fs::copy_file(kelo::test::TempInstallFolder::binDir() / "translation" / "Kelo_en.qm",
                  install.file("translation/Kelo_en.qm"));
    if (*c.languageSetting)
        kelo::test::writeFile(install.configHome() / "Orvent" / "Kelo.conf",
                              std::string("[ui]\nlanguage=") + c.languageSetting + "\n");
    serve(releaseAnswer("0,9,0,0190"));
    auto options = install.processOptions();
    options.environment["LC_ALL"] = c.locale;
    ChildProcess launcher(install.file("StartKelo.exe"), options);

    const auto question = display.findWindow(c.question, 20000);
    ASSERT_TRUE(question) << launcher.standardError();
    EXPECT_EQ(display.windowName(*question), c.question);
    EXPECT_EQ(display.windowGeometry(*question).width, 317);
    display.pressKey(*question, "Return");
    const auto dialog = display.findWindow(c.dialog, 20000);
    ASSERT_TRUE(dialog) << launcher.standardError();
    EXPECT_EQ(display.windowName(*dialog), c.dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartKeloLanguage,
    testing::Values(LanguageCase{"EnglishSetting", "en", "C.UTF-8", "Notice", "Kelo Launcher"},
                    LanguageCase{"EnglishLocale", "", "en_GB.UTF-8", "Notice", "Kelo Launcher"},
                    // Chinese titles only reach X intact under a locale the C library has; this
                    // machine has only C.UTF-8, whose name Kelo_C matches no translation.
                    LanguageCase{"ChineseByDefault", "", "C.UTF-8", "提示", "Kelo 启动程序"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

} // namespace
