// StartKelo.exe, mftapply.exe and the KeloTalk.exe stand-in, the Windows builds, as whole
// programs under Wine on a virtual display, updating from a release that the Linux publisher
// signed and nginx serves on loopback. The installed version lives in Wine's registry. Run by
// the Windows build's ctest, in the Wine prefix the test command prepares.
#include "WineSession.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/PublishedReleaseSite.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TestCertificates.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::readFile;
using kelo::test::waitUntil;
using kelo::test::writeFile;
namespace wine = kelo::test::wine;
using wine::display;
using wine::fromEnvironment;
using wine::registryVersion;
using wine::screenshot;
using wine::windowsBin;
using wine::windowsPath;

constexpr char kOld[] = "0,9,0,0182";
constexpr char kNew[] = "0,9,0,0190";
// A file whose name the ANSI code page would spell as another name.
constexpr char kChineseFile[] = "语音包/新的提示音.txt";

// KeloSetup.exe with \p arguments. Wine's menu builder stays off: it would copy the
// Start-menu shortcut into the desktop menu of the real home folder.
ChildProcess::Result runSetup(std::vector<std::string> arguments) {
    kelo::test::ChildProcessOptions options;
    options.arguments = {fromEnvironment("KELO_WINDOWS_SETUP").string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    options.environment["WINEDLLOVERRIDES"] =
        std::string(overrides ? overrides : "") + ";winemenubuilder.exe=d";
    return ChildProcess::run("wine", options, 120000);
}

class WineUpdateRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeReleases();
        prepareInstallation();
        if (HasFatalFailure())
            return;
        publish();
        kelo::test::NginxOptions site =
            kelo::test::publishedReleaseSite(served(), kelo::test::builtInPort("KELO_UPDATE_HOST"));
        if (const kelo::test::TestCertificates* authority = serverAuthority()) {
            site.tlsCertificate = authority->serverCertificate();
            site.tlsKey = authority->serverKey();
        }
        server = std::make_unique<kelo::test::NginxServer>(site);
        // No installed version in the registry: the launcher reads the client's version
        // resource instead.
        // Once in a fresh-clone run the value was back after the deletion: deleted again a
        // few times, and the Windows programs then running named if it stays.
        std::string deletion;
        for (int attempt = 0; attempt < 3 && (attempt == 0 || !registryVersion().empty());
             ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto deleted = wine::run({"reg", "delete", wine::kVersionKey, "/f"});
            deletion +=
                " " + std::to_string(deleted.exitCode.value_or(-1)) + " " + deleted.standardError;
        }
        ASSERT_EQ(registryVersion(), "") << "reg delete:" << deletion << "\nrunning:\n"
                                         << wine::runningPrograms();
    }

    // The installation the launcher runs from: the old release beside the runtime.
    virtual void prepareInstallation() {
        installed = install.path();
        installedWindows = windowsPath(installed);
        fs::copy(releases.path() / "old", installed, fs::copy_options::recursive);
        wine::copyRuntime(installed);
    }

    // The client holds the running mark of every later test.
    void TearDown() override {
        if (!installedWindows.empty())
            wine::endProgramsIn(installedWindows);
    }

    fs::path served() const { return releases.path() / "served"; }

    // The launcher asks over https, of a server with a certificate of this authority.
    virtual const kelo::test::TestCertificates* serverAuthority() const { return nullptr; }

    void makeReleases() {
        const fs::path old = releases.path() / "old";
        const fs::path next = releases.path() / "new";
        const fs::path signedBin = fromEnvironment("KELO_WINDOWS_SIGNED_BIN_DIR");
        // The launcher that asks over https is built into a folder of its own.
        const fs::path launcherBin =
            serverAuthority() ? fs::path(signedBin.string() + "-https") : signedBin;
        for (const fs::path& release : {old, next}) {
            fs::create_directories(release);
            fs::copy_file(launcherBin / "StartKelo.exe", release / "StartKelo.exe");
            fs::copy_file(fromEnvironment("KELO_WINDOWS_SIGNED_BIN_DIR") / "mftapply.exe",
                          release / "mftapply.exe");
            writeFile(release / "keep.txt", "the same in both releases");
        }
        // A new applier: the same program with bytes after its image, still runnable.
        writeFile(next / "mftapply.exe",
                  readFile(next / "mftapply.exe") + std::string("\0applier of 0190", 16));
        fs::copy_file(windowsBin() / "KeloTalk.exe", old / "KeloTalk.exe");
        writeFile(old / "data/old.dat", "data of 0182");
        fs::copy_file(fromEnvironment("KELO_WINDOWS_NEW_CLIENT"), next / "KeloTalk.exe");
        writeFile(next / "data/old.dat", "data of 0190, longer");
        writeFile(next / kChineseFile, "新的提示音\n");
        writeFile(releases.path() / "notes.txt", "0190：修复了若干问题。\n");
    }

    void publish() {
        const std::vector<std::string> arguments = {
            "--old",
            (releases.path() / "old").string(),
            "--new",
            (releases.path() / "new").string(),
            "--notes",
            (releases.path() / "notes.txt").string(),
            "--version",
            kNew,
            "--base-url",
            std::string(serverAuthority() ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")),
            "--out",
            served().string(),
            "--sign-key",
            std::getenv("KELO_TEST_UPDATE_PRIVATE_KEY")};
        const auto result =
            ChildProcess::run(fromEnvironment("KELO_PUBLISH"), {.arguments = arguments}, 30000);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    std::unique_ptr<ChildProcess> startLauncher() {
        kelo::test::ChildProcessOptions options;
        options.arguments = {"StartKelo.exe"};
        options.workingFolder = installed;
        options.environment = display().environment();
        options.environment["KELO_NOTICE_LOG"] = windowsPath(releases.path() / "notices.log");
        return std::make_unique<ChildProcess>("wine", options);
    }

    std::string notices() const {
        const fs::path log = releases.path() / "notices.log";
        return fs::exists(log) ? readFile(log) : std::string();
    }

    // What the server was asked and what the client recorded, for a road that stopped.
    std::string whatHappened() const {
        std::string text = "requests:";
        for (const std::string& path : server->requestedPaths())
            text += " " + path;
        const fs::path starts = installed / "KeloTalk.starts";
        return text + "; client starts: " + (fs::exists(starts) ? readFile(starts) : "none") +
               "; notices: " + notices();
    }

    bool clientStartedAt(const char* version) const {
        const fs::path starts = installed / "KeloTalk.starts";
        return fs::exists(starts) &&
               readFile(starts).find(std::string("\t") + version + "\t") != std::string::npos;
    }

    kelo::test::TempFolder releases{"kelo-wine-road"};
    // The whole road: the question, the download with its progress, the notes, the applier
    // with its own swap, the restarted launcher and the new client, with the version recorded
    // in the registry. Screenshots are named after \p shots.
    void updateWholeRoad(const std::string& shots) {
        auto launcher = startLauncher();
        const auto question = wine::activate("提示", 90000);
        ASSERT_NE(question, 0u) << launcher->standardError() << whatHappened();
        screenshot(shots + "-1-question");
        display().pressKey(question, "Return");

        const auto dialog = display().findWindow("Kelo 启动程序", 30000);
        ASSERT_TRUE(dialog) << launcher->standardError();
        screenshot(shots + "-2-download");
        ASSERT_TRUE(
            waitUntil([&] { return fs::exists(installed / "mftapply" / kChineseFile); }, 60000))
            << "not staged: " << launcher->standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        screenshot(shots + "-3-notes");
        wine::activate("Kelo 启动程序", 10000);
        display().pressKey(*dialog, "Return");

        ASSERT_TRUE(waitUntil([&] { return clientStartedAt(kNew); }, 120000))
            << "the new client was not started; notices: " << notices()
            << "; launcher: " << launcher->standardError();
        EXPECT_TRUE(display().findWindow("KeloTalk", 30000));
        screenshot(shots + "-4-new-client");
        EXPECT_EQ(notices(), "");
        EXPECT_EQ(readFile(installed / kChineseFile), "新的提示音\n");
        EXPECT_EQ(readFile(installed / "data/old.dat"), "data of 0190, longer");
        EXPECT_EQ(readFile(installed / "KeloTalk.exe"),
                  readFile(releases.path() / "new/KeloTalk.exe"));
        EXPECT_EQ(readFile(installed / "mftapply.exe"),
                  readFile(releases.path() / "new/mftapply.exe"));
        EXPECT_FALSE(fs::exists(installed / "mftapply.exe.mftapply-old"));
        EXPECT_EQ(registryVersion(), kNew);
        // The client came as its patch against the installed one, applied by the Windows
        // launcher, and not whole.
        int patches = 0;
        int whole = 0;
        for (const std::string& path : server->requestedPaths()) {
            patches +=
                path.find("/patches/") != std::string::npos && path.ends_with("/KeloTalk.exe");
            whole += path.ends_with("/repos/KeloTalk.exe");
        }
        EXPECT_EQ(patches, 1) << whatHappened();
        EXPECT_EQ(whole, 0) << whatHappened();
    }

    kelo::test::TempFolder install{"kelo-wine-install"};
    fs::path installed;           // the installation folder
    std::string installedWindows; // the same as Windows programs name it
    std::unique_ptr<kelo::test::NginxServer> server;
};

// Nothing newer on the server: the launcher asks with the version of the client's resource
// (the registry holds none), shows no window and starts the client.
TEST_F(WineUpdateRoadTest, UpToDateStartsTheClient) {
    const std::string base =
        "http://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")) +
        "/OlineUpDate/" + kOld;
    server.reset();
    server = std::make_unique<kelo::test::NginxServer>(kelo::test::NginxOptions{
        .root = served(),
        .port = kelo::test::builtInPort("KELO_UPDATE_HOST"),
        .serverConfig = "location = /auto_update_new.php { default_type text/plain; return 200 \"" +
                        std::string(kOld) + "#" + base + "/mft_files.txt#" + base + "/repos/\"; }",
    });
    auto launcher = startLauncher();
    ASSERT_TRUE(waitUntil([&] { return clientStartedAt(kOld); }, 60000))
        << launcher->standardError();
    const auto paths = server->requestedPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), std::string("/auto_update_new.php?action=auto&ver=") + kOld);
    EXPECT_EQ(launcher->waitForExit(30000), 0);
    EXPECT_FALSE(display().findWindow("Kelo 启动程序", 200));
    // The version read from the resource is kept for the next start.
    EXPECT_EQ(registryVersion(), kOld);
}

// An administrator's installation the user may only read and run: the client starts at once,
// the user is told once per version, and nothing is fetched or written there. Wine keeps the
// folder's rights as its mode and answers the access check from it (as root, the file system
// beneath would still let a write through: the launcher must not rely on a refused create).
TEST_F(WineUpdateRoadTest, AnInstallationTheUserMayOnlyReadStartsTheClientAndTellsOnce) {
    fs::permissions(installed, fs::perms(0555));
    const std::string told = std::string("Kelo\tKelo ") + kNew +
                             " 已经发布。此 Kelo 安装在您无权修改的文件夹中，新版本将由安装它的"
                             "管理员或系统的软件包管理器带来。\n";
    for (int run = 1; run <= 2; ++run) {
        auto launcher = startLauncher();
        ASSERT_TRUE(waitUntil(
            [&] {
                const fs::path starts = installed / "KeloTalk.starts";
                std::size_t count = 0;
                const std::string record = fs::exists(starts) ? readFile(starts) : "";
                for (auto at = record.find(kOld); at != std::string::npos;
                     at = record.find(kOld, at + 1))
                    ++count;
                return count == static_cast<std::size_t>(run);
            },
            60000))
            << "run " << run << ": " << launcher->standardError() << whatHappened();
        EXPECT_EQ(launcher->waitForExit(30000), 0) << "run " << run;
        EXPECT_EQ(notices(), told) << "run " << run;
        wine::endProgramsIn(installedWindows);
    }
    for (const std::string& path : server->requestedPaths())
        EXPECT_EQ(path.find("mft_files.txt"), std::string::npos) << path;
    EXPECT_FALSE(fs::exists(installed / "mftapply.lock"));
    fs::permissions(installed, fs::perms(0755));
}

TEST_F(WineUpdateRoadTest, UpdateEndsWithTheNewClientRunningAndTheVersionInTheRegistry) {
    updateWholeRoad("wine");
}

// A list the key did not sign is refused before anything is downloaded or moved.
TEST_F(WineUpdateRoadTest, AListChangedOnTheServerIsRefused) {
    // Every list of the release (one per installed version), changed after signing.
    int changed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(served() / "OlineUpDate")) {
        if (entry.path().filename() != "mft_files.txt")
            continue;
        std::string text = readFile(entry.path());
        const auto at = text.find("data/old.dat");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 4, "Data");
        writeFile(entry.path(), text);
        ++changed;
    }
    ASSERT_GT(changed, 0);

    auto launcher = startLauncher();
    const auto question = wine::activate("提示", 90000);
    ASSERT_NE(question, 0u) << launcher->standardError() << whatHappened();
    display().pressKey(question, "Return");
    ASSERT_TRUE(display().findWindow("Kelo 启动程序", 30000));
    // The list is fetched and refused: no file of the release is asked for, the dialog shows
    // the failure.
    const auto listFetched = [&] {
        for (const std::string& path : server->requestedPaths()) {
            if (path.find("/mft_files.txt") != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(listFetched, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    screenshot("wine-refused-list");
    for (const std::string& path : server->requestedPaths())
        EXPECT_EQ(path.find("/repos/"), std::string::npos) << path;
    EXPECT_TRUE(launcher->isRunning()) << "the dialog with the failure stays until it is closed";
    EXPECT_EQ(readFile(installed / "data/old.dat"), "data of 0182");
    EXPECT_FALSE(fs::exists(installed / kChineseFile));
    EXPECT_FALSE(clientStartedAt(kNew));
    // Only the version read from the client's resource is kept.
    EXPECT_EQ(registryVersion(), kOld);
}

// The launcher built to ask over https checks the server's chain through Schannel against the
// Wine user's root store, which trusts the test authority during these tests only.
class WineUpdateRoadOverHttpsTest : public WineUpdateRoadTest {
protected:
    const kelo::test::TestCertificates* serverAuthority() const override { return &trusted; }

    void SetUp() override {
        ASSERT_EQ(trustTheAuthority("add"), 0);
        WineUpdateRoadTest::SetUp();
    }

    void TearDown() override {
        WineUpdateRoadTest::TearDown();
        EXPECT_EQ(trustTheAuthority("remove"), 0);
    }

    int trustTheAuthority(const char* action) const {
        const auto result = wine::run({(windowsBin() / "kelo_windows_trust_root.exe").string(),
                                       action, windowsPath(trusted.caCertificate())});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.exitCode.value_or(-1);
    }

    kelo::test::TestCertificates trusted{"Kelo Test CA"};
    kelo::test::TestCertificates other{"Another CA"};
};

// The version check, the list and the files come over https from the trusted server.
TEST_F(WineUpdateRoadOverHttpsTest, TheUpdateComesFromAServerOfTheTrustedAuthority) {
    auto launcher = startLauncher();
    const auto question = wine::activate("提示", 90000);
    ASSERT_NE(question, 0u) << launcher->standardError() << whatHappened();
    display().pressKey(question, "Return");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(installed / "mftapply" / kChineseFile); }, 60000))
        << "not staged: " << launcher->standardError() << server->errorLog();
    screenshot("wine-https-download");
    EXPECT_EQ(readFile(installed / "mftapply" / kChineseFile), "新的提示音\n");
    const auto paths = server->requestedPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), std::string("/auto_update_new.php?action=auto&ver=") + kOld);
}

// A server whose certificate another authority signed gets no request: the launcher asks
// whether to start the client anyway, and starts it on "确定".
TEST_F(WineUpdateRoadOverHttpsTest, AServerOfAnotherAuthorityIsRefused) {
    kelo::test::NginxOptions site =
        kelo::test::publishedReleaseSite(served(), kelo::test::builtInPort("KELO_UPDATE_HOST"));
    site.tlsCertificate = other.serverCertificate();
    site.tlsKey = other.serverKey();
    server.reset();
    server = std::make_unique<kelo::test::NginxServer>(site);

    auto launcher = startLauncher();
    const auto question = wine::activate("提示", 90000);
    ASSERT_NE(question, 0u) << launcher->standardError() << whatHappened();
    screenshot("wine-https-refused");
    display().pressKey(question, "Return");
    ASSERT_TRUE(waitUntil([&] { return clientStartedAt(kOld); }, 60000))
        << launcher->standardError();
    EXPECT_EQ(launcher->waitForExit(30000), 0);
    EXPECT_TRUE(server->requestedPaths().empty());
    EXPECT_FALSE(fs::exists(installed / "mftapply" / "mft_files.txt"));
}

// KeloSetup.exe as a user runs it: a silent installation into the user's programs folder,
// the whole update road from there, and the uninstaller, which leaves the crash dumps and the
// client's settings.
class WineInstallerTest : public WineUpdateRoadTest {
protected:
    void prepareInstallation() override {
        // Converted where the folders exist already: winepath needs them.
        installedWindows = windowsOutput("%LOCALAPPDATA%") + "\\Programs\\Kelo";
        installed = unixPath(windowsOutput("%LOCALAPPDATA%")) / "Programs/Kelo";
        startMenuEntry =
            unixPath(windowsOutput("%APPDATA%")) / "Microsoft/Windows/Start Menu/Programs/Kelo.lnk";
        ASSERT_FALSE(installed.empty());
        fs::remove_all(installed);

        const auto setup = runSetup({"/S"});
        ASSERT_EQ(setup.exitCode, 0) << setup.standardError;
        for (const char* file :
             {"StartKelo.exe", "mftapply.exe", "FaultSender.exe", "Qt6Core.dll", "Qt6Widgets.dll",
              "libstdc++-6.dll", "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll",
              "tls/qschannelbackend.dll", "qt.conf", "translation/Kelo_en.qm", "Uninstall.exe"})
            EXPECT_TRUE(fs::exists(installed / file)) << file << " was not installed";
        // The programs that take updates check them with the key of the build.
        for (const char* program : {"StartKelo.exe", "mftapply.exe"})
            EXPECT_EQ(readFile(installed / program),
                      readFile(fromEnvironment("KELO_WINDOWS_SIGNED_BIN_DIR") / program))
                << program;
        EXPECT_FALSE(fs::exists(installed / "KeloTalk.exe")) << "the client is not ours to ship";
        EXPECT_TRUE(fs::exists(startMenuEntry));
        EXPECT_EQ(wine::run({"reg", "query", kUninstallKey, "/v", "DisplayName"}).exitCode, 0);

        // The client's own installation puts the client beside the programs.
        fs::copy(releases.path() / "old", installed,
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
    }

    void TearDown() override {
        WineUpdateRoadTest::TearDown();
        if (!installed.empty())
            fs::remove_all(installed);
    }

    // \return \p variable as the Windows programs see it.
    static std::string windowsOutput(const std::string& variable) {
        std::string out = wine::run({"cmd", "/c", "echo", variable}).standardOutput;
        out.erase(out.find_last_not_of("\r\n") + 1);
        return out;
    }

    static fs::path unixPath(const std::string& windows) {
        kelo::test::ChildProcessOptions options;
        options.arguments = {"-u", windows};
        std::string out = ChildProcess::run("winepath", options, 60000).standardOutput;
        out.erase(out.find_last_not_of("\r\n") + 1);
        // Past the prefix's drive links, so that Wine names the folder by its drive letter.
        std::error_code ec;
        const fs::path real = fs::canonical(out, ec);
        return ec ? fs::path(out) : real;
    }

    static constexpr char kUninstallKey[] =
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo";
    fs::path startMenuEntry;
};

TEST_F(WineInstallerTest,
       InstalledKeloUpdatesAndTheUninstallerLeavesTheDumpsAndTheClientsSettings) {
    updateWholeRoad("wine-installed");
    if (HasFatalFailure())
        return;
    // The client and the launcher end, as before an uninstallation. The folder holds what the
    // installer put there, the files the update brought, the programs' own state and a dump.
    WineUpdateRoadTest::TearDown();
    writeFile(installed / "dump/20261213-2050.dat", "a crash dump");
    writeFile(installed / "Kelo.ini", "[General]\nlanguage=zh_CN\n");
    writeFile(installed / "config/preferences.ini", "[FaultSender]\nRestartCount=1\n");
    EXPECT_NE(wine::registryStoreValue("update_sequence"), "") << "the signed update's number";

    // The uninstaller runs a copy of itself from the temporary folder and returns at once.
    const auto uninstall = wine::run({installedWindows + "\\Uninstall.exe", "/S"});
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.standardError;
    const auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(installed))
            if (entry.is_regular_file())
                names.push_back(entry.path().lexically_relative(installed).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The crash dumps and the client's own settings stay.
    const std::vector<std::string> kept = {"Kelo.ini", "config/preferences.ini",
                                           "dump/20261213-2050.dat"};
    EXPECT_TRUE(waitUntil([&] { return left() == kept; }, 60000))
        << "left behind: " << testing::PrintToString(left());
    EXPECT_EQ(readFile(installed / "dump/20261213-2050.dat"), "a crash dump");
    EXPECT_EQ(readFile(installed / "Kelo.ini"), "[General]\nlanguage=zh_CN\n");
    EXPECT_FALSE(fs::exists(startMenuEntry));
    EXPECT_NE(wine::run({"reg", "query", kUninstallKey}).exitCode, 0);
    // A later installation must not take the old installed version for its own, nor refuse
    // the live update for the number an update of this one recorded.
    EXPECT_EQ(registryVersion(), "");
    EXPECT_EQ(wine::registryStoreValue("update_sequence"), "");
}

// A folder with files of someone else's is refused: the uninstaller would take them along.
TEST(WineInstaller, RefusesAFolderHoldingOtherFiles) {
    kelo::test::TempFolder folder{"kelo-wine-taken"};
    writeFile(folder.path() / "letter.txt", "mine");
    const auto setup = runSetup({"/S", "/D=" + windowsPath(folder.path())});
    EXPECT_NE(setup.exitCode, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"letter.txt"});
}

// A folder every user may write (as a new folder in a drive's root inherits it) is made the
// user's, SYSTEM's and Administrators' alone before anything is put in it. Wine keeps no DACL of
// its own: it keeps what maps to the folder's mode, and so Everyone's right to write goes.
TEST(WineInstaller, MakesAFolderOthersMayWritePrivate) {
    kelo::test::TempFolder folder{"kelo-wine-open"};
    const fs::path target = folder.path() / "Kelo";
    fs::create_directory(target);
    fs::permissions(target, fs::perms::all);
    const auto setup = runSetup({"/S", "/D=" + windowsPath(target)});
    ASSERT_EQ(setup.exitCode, 0) << setup.standardError;
    EXPECT_TRUE(fs::exists(target / "StartKelo.exe"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_write, fs::perms::none)
        << "others may still write the folder";

    const auto uninstall = wine::run({windowsPath(target) + "\\Uninstall.exe", "/S"});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.standardError;
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(target / "StartKelo.exe"); }, 60000));
}

} // namespace
