/*
 * Starts a private Xvfb server on a free display number and drives windows on it with xdotool,
 * xprop and ImageMagick import. Each tool runs as a child process whose DISPLAY points at this
 * server. The constructor reads the number Xvfb writes to display.txt, then checks with xdotool
 * that a client sees the 1280x800 screen; if either fails, it terminates the server and throws
 * with its log. Window lookups poll by escaped title until a deadline. Input helpers pass window
 * ids to xdotool and throw on a timeout or a nonzero exit. The destructor terminates the server.
 */
#include "kelo/test/XvfbDisplay.h"

#include "kelo/test/Executable.h"
#include "kelo/test/Files.h"
#include "kelo/test/WaitUntil.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kelo::test {

namespace {

// One startTimeoutMs deadline covers both reading the display number and the first client check.
constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;
constexpr int toolTimeoutMs = 10000;
constexpr auto pollInterval = std::chrono::milliseconds(100);

// xdotool matches titles with extended regular expressions; a title is plain text.
std::string escapedPattern(std::string_view text) {
    std::string pattern;
    for (char c : text) {
        // Each regex metacharacter gets a backslash; e.g. "a.b (1)" becomes "a\.b \(1\)".
        if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// xprop prints a string between double quotes, with backslash escapes (octal for bytes it
// cannot show).
std::string unquoted(std::string_view text) {
    std::string result;
    // Starts at index 1 to skip the opening quote and stops at the first unescaped closing quote.
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            result += text[i];
        } else if (text[i + 1] >= '0' && text[i + 1] <= '7') {
            std::size_t digits = 0;
            int value = 0;
            // Reads at most three octal digits; e.g. \101 gives 1, then 1*8+0 = 8, then 8*8+1 =
            // 65, one byte 'A'.
            while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                value = value * 8 + (text[++i] - '0');
                ++digits;
            }
            result += static_cast<char>(value);
        } else {
            const char escaped = text[++i];
            // Any other escape keeps the following character, except n, which becomes a newline;
            // an escaped quote is consumed here and does not end the loop.
            result += escaped == 'n' ? '\n' : escaped;
        }
    }
    return result;
}

std::optional<WindowId> firstWindow(const std::string& searchOutput) {
    std::istringstream lines(searchOutput);
    std::string line;
    if (std::getline(lines, line) && !line.empty()) {
        // search prints one decimal window id per line; only the first is used, and stoul throws
        // if that line is not a number.
        return std::stoul(line);
    }
    return std::nullopt;
}

} // namespace

XvfbDisplay::XvfbDisplay() : folder_("kelo-xvfb") {
    const std::filesystem::path xvfb = requireExecutable("Xvfb", "xvfb");
    // With -displayfd the server takes the first display number whose lock file and socket
    // are free, and writes it only once it accepts clients: no race with other servers.
    ChildProcessOptions options;
    // -noreset: otherwise the server resets whenever its last client leaves (each xdotool
    // call), and a program connecting during that reset is dropped ("Can't open display").
    options.arguments = {"-displayfd",  "1",         "-screen", "0",
                         "1280x800x24", "-nolisten", "tcp",     "-noreset"};
    // With -displayfd 1 and stdout sent to this file, the display number appears in display.txt.
    options.stdoutFile = folder_.path() / "display.txt";
    options.stderrFile = folder_.path() / "xvfb.log";
    server_ = std::make_unique<ChildProcess>(xvfb, std::move(options));

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (true) {
        const std::string written = readFile(folder_.path() / "display.txt");
        // Waits for the newline, so a partly written number is never used; e.g. "99\n" gives
        // display_ ":99".
        if (written.find('\n') != std::string::npos) {
            // Built in place: g++ 12 at -O3 warns (-Wrestrict) on ":" + substr().
            display_.assign(1, ':');
            display_.append(written, 0, written.find('\n'));
            break;
        }
        // The log is read before terminate so the error shows why the server failed.
        if (!server_->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            const std::string log = serverLog();
            server_->terminate(stopTimeoutMs);
            throw std::runtime_error("Xvfb did not start:\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Gets only the time left of the same deadline.
    waitForFirstClient(deadline);
}

void XvfbDisplay::waitForFirstClient(std::chrono::steady_clock::time_point deadline) {
    // Proof that the number is ours and usable: a client reaches a screen of our size.
    const std::filesystem::path tool = requireExecutable("xdotool", "xdotool");
    std::string answer;
    while (true) {
        ChildProcessOptions options;
        options.arguments = {"getdisplaygeometry"};
        options.environment = environment();
        const ChildProcess::Result result =
            ChildProcess::run(tool, std::move(options), toolTimeoutMs);
        // Keeps the last attempt's output for the error message.
        answer = result.standardOutput + result.standardError;
        // The expected text must match the -screen 0 1280x800x24 argument; change both together.
        if (result.exitCode == 0 && result.standardOutput == "1280 800\n") {
            return;
        }
        if (!server_->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    const std::string log = serverLog();
    server_->terminate(stopTimeoutMs);
    throw std::runtime_error("Xvfb on " + display_ + " does not serve clients (xdotool: " + answer +
                             "):\n" + log);
}

XvfbDisplay::~XvfbDisplay() {
    server_->terminate(stopTimeoutMs);
}

std::string XvfbDisplay::serverLog() const {
    return server_->standardError();
}

Environment XvfbDisplay::environment() const {
    return {{"DISPLAY", display_}};
}

std::string XvfbDisplay::xdotool(std::vector<std::string> arguments) const {
    const std::filesystem::path tool = requireExecutable("xdotool", "xdotool");
    // command is only used in error messages.
    std::string command = "xdotool";
    for (const std::string& argument : arguments) {
        command += " " + argument;
    }
    ChildProcessOptions options;
    options.arguments = std::move(arguments);
    options.environment = environment();
    const ChildProcess::Result result = ChildProcess::run(tool, std::move(options), toolTimeoutMs);
    // No exit code means the tool did not end within toolTimeoutMs.
    if (!result.exitCode) {
        throw std::runtime_error(command + " did not end within " + std::to_string(toolTimeoutMs) +
                                 " ms");
    }
    if (*result.exitCode != 0) {
        throw std::runtime_error(command + " failed (exit code " +
                                 std::to_string(*result.exitCode) + "): " + result.standardError);
    }
    return result.standardOutput;
}

std::optional<WindowId> XvfbDisplay::findWindow(std::string_view titleSubstring,
                                                int timeoutMs) const {
    const std::filesystem::path tool = requireExecutable("xdotool", "xdotool");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        ChildProcessOptions options;
        // --onlyvisible ignores windows that exist but are not mapped yet.
        options.arguments = {"search", "--onlyvisible", "--name", escapedPattern(titleSubstring)};
        options.environment = environment();
        // Exit code 1 only says that nothing matched yet.
        const ChildProcess::Result result =
            ChildProcess::run(tool, std::move(options), toolTimeoutMs);
        if (result.exitCode == 0) {
            if (std::optional<WindowId> window = firstWindow(result.standardOutput)) {
                return window;
            }
        }
        // The deadline is checked only after a search, so timeoutMs 0 makes exactly one attempt,
        // as waitForNoWindow relies on.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

bool XvfbDisplay::waitForNoWindow(std::string_view titleSubstring, int timeoutMs) const {
    // Each check is a single search; waitUntil waits 20 ms between checks, on top of the time each
    // xdotool run takes.
    return waitUntil([&] { return !findWindow(titleSubstring, 0); }, timeoutMs);
}

WindowGeometry XvfbDisplay::windowGeometry(WindowId window) const {
    // --shell prints KEY=value lines; e.g. "WIDTH=640" sets width to 640. Keys such as WINDOW or
    // SCREEN are skipped, atoi yields 0 for a non-numeric value, and missing keys keep
    // WindowGeometry's defaults.
    std::istringstream lines(xdotool({"getwindowgeometry", "--shell", std::to_string(window)}));
    WindowGeometry geometry;
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            geometry.x = value;
        } else if (name == "Y") {
            geometry.y = value;
        } else if (name == "WIDTH") {
            geometry.width = value;
        } else if (name == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

std::string XvfbDisplay::windowName(WindowId window) const {
    // xdotool prints WM_NAME's raw bytes, which for Xt clients are compound text; xprop
    // converts both name properties to the locale's UTF-8.
    const std::filesystem::path xprop = requireExecutable("xprop", "x11-utils");
    ChildProcessOptions options;
    options.arguments = {"-id", std::to_string(window), "-notype", "_NET_WM_NAME", "WM_NAME"};
    options.environment = environment();
    // Fixing the locale makes xprop's conversion produce UTF-8 whatever the host locale is.
    options.environment["LC_ALL"] = "C.UTF-8";
    const ChildProcess::Result result = ChildProcess::run(xprop, std::move(options), toolTimeoutMs);
    if (result.exitCode != 0) {
        throw std::runtime_error("xprop cannot read the name of window " + std::to_string(window) +
                                 ": " + result.standardError);
    }
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        // A found property prints like _NET_WM_NAME = "Title"; quote + 3 points at the opening
        // quote, which unquoted skips. The first such line wins, and if neither property is set
        // the result is empty.
        const auto quote = line.find(" = \"");
        if (quote != std::string::npos) {
            return unquoted(std::string_view(line).substr(quote + 3));
        }
    }
    return {};
}

void XvfbDisplay::pressKey(WindowId window, std::string_view key) const {
    // --sync waits until the window really has focus, so the key is not sent to whatever had focus
    // before.
    xdotool({"windowfocus", "--sync", std::to_string(window), "key", std::string(key)});
}

void XvfbDisplay::click(WindowId window, int x, int y) const {
    // The coordinates are relative to the window's origin, and button 1 is the primary button.
    xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
             "click", "1"});
}

void XvfbDisplay::typeText(WindowId window, std::string_view text) const {
    // A 20 ms delay between characters, and "--" keeps text that starts with '-' from being read
    // as an option.
    xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "20", "--",
             std::string(text)});
}

void XvfbDisplay::screenshot(const std::filesystem::path& pngFile) const {
    const std::filesystem::path import = requireExecutable("import", "imagemagick");
    ChildProcessOptions options;
    options.arguments = {"-window", "root", pngFile.string()};
    options.environment = environment();
    const ChildProcess::Result result = ChildProcess::run(import, std::move(options), 30000);
    // A missing exit code after the 30 s limit also differs from 0, so a hung import throws too.
    if (result.exitCode != 0) {
        throw std::runtime_error("import -window root " + pngFile.string() +
                                 " failed: " + result.standardError);
    }
}

} // namespace kelo::test
