/*
 * Helpers for tests that run Windows programs under Wine. display() starts one shared Xvfb display
 * on first use and warms it up once with a throwaway dialog. The process helpers read /proc
 * command lines so they can find programs by their Windows path. The registry helpers run `wine
 * reg` and parse its text output.
 */
#include "WineSession.h"

#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace kelo::test::wine {

namespace fs = std::filesystem;

namespace {

// Starts FaultSender.exe, a plain Win32 dialog, until its window shows, then ends it: the
// first window of a fresh prefix waits for Wine's desktop process and font cache, and a start
// that ends without a window is tried again.
void warmUp(const XvfbDisplay& display) {
    TempFolder folder{"kelo-wine-warm-up"};
    fs::copy_file(windowsBin() / "FaultSender.exe", folder.path() / "FaultSender.exe");
    ChildProcessOptions options;
    options.arguments = {"FaultSender.exe"};
    options.workingFolder = folder.path();
    options.environment = display.environment();
    // A start that exits without ever showing the window is tried again, up to three starts; after
    // the third, warm-up returns anyway.
    for (int start = 1; start <= 3; ++start) {
        ChildProcess program("wine", options);
        bool shown = false;
        waitUntil(
            [&] {
                // A timeout of 0 makes each poll a single check, so waitUntil's loop decides how
                // long to keep looking.
                shown = display.findWindow("发送错误报告", 0).has_value();
                return shown || !program.isRunning();
            },
            120000);
        if (shown)
            return;
        std::cout << "warm-up: start " << start << " showed no window\n";
    }
}

// \return the command line of the process /proc/<pid> \p process, empty when it has gone.
std::string commandLine(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    // If the process has gone, the stream fails to open and this reads nothing, so the result is
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scans every /proc entry for a command line containing \p windowsFolder. If \p kill is set, it
// sends SIGKILL to each match. Returns whether any match was seen.
bool anyProgramIn(const std::string& windowsFolder, bool kill) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (commandLine(entry.path()).find(windowsFolder) == std::string::npos)
            continue;
        found = true;
        // Entries such as "self" are not numbers, so atoi gives 0 and the pid > 0 check skips
        // them.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        if (kill && pid > 0)
            ::kill(pid, SIGKILL);
    }
    return found;
}

} // namespace

std::string runningPrograms() {
    std::string list;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string line = commandLine(entry.path());
        if (line.find(".exe") == std::string::npos)
            continue;
        for (char& c : line)
            c = c == '\0' ? ' ' : c;
        list += entry.path().filename().string() + ": " + line + "\n";
    }
    return list;
}

fs::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return fs::path(value ? value : "");
}

fs::path windowsBin() {
    return fromEnvironment("KELO_WINDOWS_BIN_DIR");
}

std::string windowsPath(const fs::path& path) {
    // For example, "/tmp/a b" becomes "Z:\tmp\a b"; relative paths are not made absolute first.
    std::string text = "Z:" + path.string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

void copyRuntime(const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(windowsBin())) {
        const std::string name = entry.path().filename().string();
        // Only the top-level DLLs and qt.conf are copied; copy_file with default options throws if
        // the file already exists in \p to.
        if (entry.path().extension() == ".dll" || name == "qt.conf")
            fs::copy_file(entry.path(), to / name);
    }
    for (const char* folder : {"platforms", "styles", "tls", "translation"})
        fs::copy(windowsBin() / folder, to / folder, fs::copy_options::recursive);
}

const XvfbDisplay& display() {
    static XvfbDisplay shared;
    // The static initialiser runs warmUp exactly once, on the first call, and the language makes
    // that initialisation thread-safe.
    static const bool warm = (warmUp(shared), true);
    (void)warm;
    return shared;
}

ChildProcess::Result run(const std::vector<std::string>& arguments) {
    ChildProcessOptions options;
    options.arguments = arguments;
    return ChildProcess::run("wine", options, 60000);
}

std::string registryVersion() {
    return registryStoreValue("current_version");
}

std::string registryStoreValue(const std::string& name) {
    const auto result = run({"reg", "query", kVersionKey, "/v", name});
    const std::string out = result.standardOutput;
    const std::string type = "REG_SZ";
    const auto at = out.find(type);
    if (result.exitCode != 0 || at == std::string::npos)
        return {};
    // Takes the text after "REG_SZ" and trims it. For example, "    current_version    REG_SZ
    // 0,9,0,0182\r\n" gives "0,9,0,0182".
    std::string value = out.substr(at + type.size());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    return value;
}

void endProgramsIn(const fs::path& folder) {
    endProgramsIn(windowsPath(folder));
}

void endProgramsIn(const std::string& windowsFolder) {
    // The trailing backslash keeps "…\Kelo" from also matching programs in "…\Kelo2".
    const std::string prefix = windowsFolder + "\\";
    anyProgramIn(prefix, true);
    // Killing is asynchronous, so this polls for up to 10 s until no matching command line
    // remains.
    waitUntil([&] { return !anyProgramIn(prefix, false); }, 10000);
}

WindowId activate(const std::string& title, int timeoutMs) {
    const auto window = display().findWindow(title, timeoutMs);
    EXPECT_TRUE(window) << "no window \"" << title << "\"";
    if (!window) {
        // A screenshot of the display is kept so the missing window can be diagnosed.
        screenshot("no-window");
        return 0;
    }
    // The pause gives the mapped dialog time before the click at (20, 40) inside the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    display().click(*window, 20, 40);
    return *window;
}

void screenshot(const std::string& name) {
    const fs::path folder = fromEnvironment("KELO_WINDOWS_SHOT_DIR");
    fs::create_directories(folder);
    const fs::path shot = folder / (name + ".png");
    display().screenshot(shot);
    std::cout << "screenshot: " << shot.string() << "\n";
}

} // namespace kelo::test::wine
