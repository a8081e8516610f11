// StartKelo.exe, mftapply.exe and the KeloTalk.exe stand-in, the Windows builds, as whole
// programs under Wine on a virtual display, updating from a release that the Linux publisher
// signed and nginx serves on loopback. The installed version lives in Wine's registry. Run by
// the Windows build's ctest, in the Wine prefix the test command prepares.
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/PublishedReleaseSite.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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

constexpr char kOld[] = "0,9,0,0182";
constexpr char kNew[] = "0,9,0,0190";
// A file whose name the ANSI code page would spell as another name.
constexpr char kChineseFile[] = "语音包/新的提示音.txt";
constexpr char kRegistryKey[] = "HKCU\\Software\\Orvent\\Kelo\\version";

fs::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return fs::path(value ? value : "");
}

fs::path windowsBin() {
    return fromEnvironment("KELO_WINDOWS_BIN_DIR");
}

// Screenshots are kept for people to look at.
fs::path shotFolder() {
    const fs::path folder = fromEnvironment("KELO_WINDOWS_SHOT_DIR");
    fs::create_directories(folder);
    return folder;
}

std::string windowsPath(const fs::path& path) {
    std::string text = "Z:" + path.string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

// What a Qt program needs beside it: the DLLs, qt.conf, the plugins and the translation.
void copyRuntime(const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(windowsBin())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".dll" || name == "qt.conf")
            fs::copy_file(entry.path(), to / name);
    }
    for (const char* folder : {"platforms", "styles", "tls", "translation"})
        fs::copy(windowsBin() / folder, to / folder, fs::copy_options::recursive);
}

// The first window of a fresh Wine prefix may wait for its desktop and font cache; one
// program started and ended first makes every later start take the usual time.
void warmUpWine(const kelo::test::XvfbDisplay& display) {
    kelo::test::TempFolder folder{"kelo-wine-warm-up"};
    fs::copy_file(windowsBin() / "KeloTalk.exe", folder.path() / "KeloTalk.exe");
    copyRuntime(folder.path());
    kelo::test::ChildProcessOptions options;
    options.arguments = {"KeloTalk.exe", "--exit-after-ms", "3000"};
    options.workingFolder = folder.path();
    options.environment = display.environment();
    ChildProcess::run("wine", options, 180000);
}

kelo::test::XvfbDisplay& display() {
    static kelo::test::XvfbDisplay shared;
    static const bool warm = (warmUpWine(shared), true);
    (void)warm;
    return shared;
}

ChildProcess::Result wine(const std::vector<std::string>& arguments) {
    kelo::test::ChildProcessOptions options;
    options.arguments = arguments;
    return ChildProcess::run("wine", options, 60000);
}

// \return the command line of the process /proc/<pid> \p process, empty when it has gone.
std::string commandLine(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// \return the installed version the registry holds, empty when none.
std::string registryVersion() {
    const auto result = wine({"reg", "query", kRegistryKey, "/v", "current_version"});
    const std::string out = result.standardOutput;
    const std::string type = "REG_SZ";
    const auto at = out.find(type);
    if (result.exitCode != 0 || at == std::string::npos)
        return {};
    std::string value = out.substr(at + type.size());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    return value;
}

class WineUpdateRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeReleases();
        fs::copy(releases.path() / "old", install.path(), fs::copy_options::recursive);
        copyRuntime(install.path());
        publish();
        server = std::make_unique<kelo::test::NginxServer>(kelo::test::publishedReleaseSite(
            served(), kelo::test::builtInPort("KELO_UPDATE_HOST")));
        // No installed version in the registry: the launcher reads the client's version
        // resource instead.
        wine({"reg", "delete", kRegistryKey, "/f"});
        ASSERT_EQ(registryVersion(), "");
    }

    // Every program of the installation, which Wine started on the launcher's behalf and
    // names by its Windows path (the client holds the running mark of every later test).
    void TearDown() override {
        const std::string folder = windowsPath(install.path()) + "\\";
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string command = commandLine(entry.path());
            const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (pid > 0 && command.find(folder) != std::string::npos)
                ::kill(pid, SIGKILL);
        }
        waitUntil(
            [&] {
                for (const auto& entry : fs::directory_iterator("/proc")) {
                    if (commandLine(entry.path()).find(folder) != std::string::npos)
                        return false;
                }
                return true;
            },
            10000);
    }

    fs::path served() const { return releases.path() / "served"; }

    void makeReleases() {
        const fs::path old = releases.path() / "old";
        const fs::path next = releases.path() / "new";
        for (const fs::path& release : {old, next}) {
            fs::create_directories(release);
            fs::copy_file(fromEnvironment("KELO_WINDOWS_SIGNED_BIN_DIR") / "StartKelo.exe",
                          release / "StartKelo.exe");
            fs::copy_file(fromEnvironment("KELO_WINDOWS_SIGNED_BIN_DIR") / "mftapply.exe",
                          release / "mftapply.exe");
            writeFile(release / "keep.txt", "the same in both releases");
        }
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
            "http://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")),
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
        options.workingFolder = install.path();
        options.environment = display().environment();
        options.environment["KELO_NOTICE_LOG"] = windowsPath(releases.path() / "notices.log");
        return std::make_unique<ChildProcess>("wine", options);
    }

    std::string notices() const {
        const fs::path log = releases.path() / "notices.log";
        return fs::exists(log) ? readFile(log) : std::string();
    }

    bool clientStartedAt(const char* version) const {
        const fs::path starts = install.path() / "KeloTalk.starts";
        return fs::exists(starts) &&
               readFile(starts).find(std::string("\t") + version + "\t") != std::string::npos;
    }

    // Wine maps the X window before the dialog takes keys; a click on it makes it the active
    // window, as a user's would.
    kelo::test::WindowId activate(const std::string& title, int timeoutMs) {
        const auto window = display().findWindow(title, timeoutMs);
        EXPECT_TRUE(window) << "no window \"" << title << "\"";
        if (!window)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        display().click(*window, 20, 40);
        return *window;
    }

    void screenshot(const std::string& name) {
        const fs::path shot = shotFolder() / (name + ".png");
        display().screenshot(shot);
        std::cout << "screenshot: " << shot.string() << "\n";
    }

    kelo::test::TempFolder releases{"kelo-wine-road"};
    kelo::test::TempFolder install{"kelo-wine-install"};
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

// The whole road: the question, the download with its progress, the notes, the applier, the
// restarted launcher and the new client, with the version recorded in the registry.
TEST_F(WineUpdateRoadTest, UpdateEndsWithTheNewClientRunningAndTheVersionInTheRegistry) {
    auto launcher = startLauncher();
    const auto question = activate("提示", 90000);
    ASSERT_NE(question, 0u) << launcher->standardError();
    screenshot("wine-1-question");
    display().pressKey(question, "Return");

    const auto dialog = display().findWindow("Kelo 启动程序", 30000);
    ASSERT_TRUE(dialog) << launcher->standardError();
    screenshot("wine-2-download");
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(install.path() / "mftapply" / kChineseFile); }, 60000))
        << "not staged: " << launcher->standardError();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    screenshot("wine-3-notes");
    activate("Kelo 启动程序", 10000);
    display().pressKey(*dialog, "Return");

    ASSERT_TRUE(waitUntil([&] { return clientStartedAt(kNew); }, 120000))
        << "the new client was not started; notices: " << notices()
        << "; launcher: " << launcher->standardError();
    EXPECT_TRUE(display().findWindow("KeloTalk", 30000));
    screenshot("wine-4-new-client");
    EXPECT_EQ(notices(), "");
    EXPECT_EQ(readFile(install.path() / kChineseFile), "新的提示音\n");
    EXPECT_EQ(readFile(install.path() / "data/old.dat"), "data of 0190, longer");
    EXPECT_EQ(readFile(install.path() / "KeloTalk.exe"),
              readFile(releases.path() / "new/KeloTalk.exe"));
    EXPECT_EQ(registryVersion(), kNew);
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
    const auto question = activate("提示", 90000);
    ASSERT_NE(question, 0u) << launcher->standardError();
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
    EXPECT_EQ(readFile(install.path() / "data/old.dat"), "data of 0182");
    EXPECT_FALSE(fs::exists(install.path() / kChineseFile));
    EXPECT_FALSE(clientStartedAt(kNew));
    // Only the version read from the client's resource is kept.
    EXPECT_EQ(registryVersion(), kOld);
}

} // namespace
