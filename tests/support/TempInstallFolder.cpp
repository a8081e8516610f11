/*
 * Builds a throwaway tree in one TempFolder with sibling install, home, config, runtime and tmp
 * folders, and copies built programs from KELO_BIN_DIR into install. Tests read and write files
 * relative to install, and start programs with process options that run them in install and point
 * HOME, the XDG folders and TMPDIR into the tree. Running copies are found by scanning /proc for
 * processes whose executable lies under install. The destructor body SIGKILLs them, polling for up
 * to 5 s, before area_ is destroyed and removes the tree.
 */
#include "kelo/test/TempInstallFolder.h"

#include "kelo/test/Files.h"
#include "kelo/test/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelo::test {

TempInstallFolder::TempInstallFolder() : area_("kelo-install"), install_(area_.path() / "install") {
    for (const char* folder : {"install", "home", "config", "runtime", "tmp"}) {
        std::filesystem::create_directory(area_.path() / folder);
    }
    // XDG_RUNTIME_DIR must be accessible only to its owner; replace sets the mode to exactly 0700
    // whatever the umask gave.
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

TempInstallFolder::~TempInstallFolder() {
    killPrograms();
}

std::filesystem::path TempInstallFolder::configHome() const {
    return area_.path() / "config";
}

std::filesystem::path TempInstallFolder::runtimeDir() const {
    return area_.path() / "runtime";
}

std::filesystem::path TempInstallFolder::home() const {
    return area_.path() / "home";
}

std::filesystem::path TempInstallFolder::binDir() {
    const char* folder = std::getenv("KELO_BIN_DIR");
    if (folder == nullptr || *folder == '\0') {
        throw std::runtime_error("KELO_BIN_DIR is not set: run the test through ctest");
    }
    return folder;
}

bool TempInstallFolder::programBuilt(std::string_view name) {
    std::error_code error;
    // The error_code overload makes a missing file read as false rather than throw, but binDir()
    // still throws when KELO_BIN_DIR is unset.
    return std::filesystem::is_regular_file(binDir() / name, error);
}

std::filesystem::path TempInstallFolder::copyProgram(std::string_view name) {
    const std::filesystem::path source = binDir() / name;
    if (!programBuilt(name)) {
        throw std::runtime_error(source.string() + " has not been built");
    }
    const std::filesystem::path target = install_ / name;
    // overwrite_existing lets a test copy the same program again without an exception.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::filesystem::path TempInstallFolder::file(const std::filesystem::path& relative) const {
    return install_ / relative;
}

void TempInstallFolder::writeFile(const std::filesystem::path& relative,
                                  std::string_view content) const {
    kelo::test::writeFile(file(relative), content);
}

void TempInstallFolder::writeBytes(const std::filesystem::path& relative,
                                   std::span<const std::uint8_t> content) const {
    kelo::test::writeBytes(file(relative), content);
}

std::string TempInstallFolder::readFile(const std::filesystem::path& relative) const {
    return kelo::test::readFile(file(relative));
}

std::vector<std::uint8_t>
TempInstallFolder::readBytes(const std::filesystem::path& relative) const {
    return kelo::test::readBytes(file(relative));
}

bool TempInstallFolder::exists(const std::filesystem::path& relative) const {
    std::error_code error;
    return std::filesystem::exists(file(relative), error);
}

Environment TempInstallFolder::environment() const {
    return {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", configHome().string()},
        {"XDG_RUNTIME_DIR", runtimeDir().string()},
        {"TMPDIR", (area_.path() / "tmp").string()},
        {"DISPLAY", display_.value_or("")},
        {"WAYLAND_DISPLAY", ""},
    };
}

ChildProcessOptions TempInstallFolder::processOptions(std::vector<std::string> arguments) const {
    ChildProcessOptions options;
    options.arguments = std::move(arguments);
    options.workingFolder = install_;
    options.environment = environment();
    return options;
}

std::vector<TempInstallFolder::RunningProgram> TempInstallFolder::runningPrograms() const {
    std::vector<RunningProgram> result;
    std::error_code error;
    // /proc/<pid>/exe holds a resolved path, so install_ is resolved too; otherwise a TMPDIR
    // reached through a symlink would never match.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(install_, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pidText = entry.path().filename().string();
        // Skips entries such as self or sys; only numeric names are process ids.
        if (pidText.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Unreadable for processes that are gone or are only zombies.
        std::filesystem::path executable =
            std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error) {
            error.clear();
            continue;
        }
        std::string text = executable.string();
        constexpr std::string_view deleted = " (deleted)";
        // The kernel appends " (deleted)" to the link when the executable file has been unlinked,
        // so the suffix is stripped to still match the path.
        if (text.ends_with(deleted)) {
            text.resize(text.size() - deleted.size());
        }
        executable = text;
        const std::filesystem::path relative = executable.lexically_relative(folder);
        // A path outside install gives a relative path starting with ".."; e.g. install at
        // /tmp/a/install and executable /tmp/a/install/prog gives "prog" (kept), while /usr/bin/sh
        // gives "../../../usr/bin/sh" (skipped).
        if (!relative.empty() && *relative.begin() != "..") {
            result.push_back(
                {static_cast<pid_t>(std::stol(pidText)), executable.filename().string()});
        }
    }
    return result;
}

bool TempInstallFolder::isRunning(std::string_view name) const {
    for (const RunningProgram& program : runningPrograms()) {
        if (program.name == name) {
            return true;
        }
    }
    return false;
}

bool TempInstallFolder::waitForProgram(std::string_view name, int timeoutMs) const {
    // waitUntil re-scans /proc every 20 ms until the program appears or timeoutMs passes.
    return waitUntil([&] { return isRunning(name); }, timeoutMs);
}

bool TempInstallFolder::waitForNoProgram(std::string_view name, int timeoutMs) const {
    return waitUntil([&] { return !isRunning(name); }, timeoutMs);
}

void TempInstallFolder::killPrograms() const {
    waitUntil(
        [&] {
            // Each poll re-scans and kills everything it finds, so processes started between scans
            // are caught too. It succeeds only when a scan finds none, and after 5000 ms it gives
            // up without reporting.
            const std::vector<RunningProgram> running = runningPrograms();
            for (const RunningProgram& program : running) {
                ::kill(program.pid, SIGKILL);
            }
            return running.empty();
        },
        5000);
}

} // namespace kelo::test
