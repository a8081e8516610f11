/*
 * Runs a private php-fpm pool for tests, reachable through a unix socket to which NginxServer's
 * configuration forwards .php requests. The constructor finds the newest installed program, writes
 * a pool configuration with PHP settings into a temporary folder, starts php-fpm in the foreground
 * and waits until the socket accepts connections. errorLog joins php-fpm's own log with PHP's
 * error log. stop, also run by the destructor, ends the process.
 */
#include "kelo/test/PhpFpm.h"

#include "kelo/test/Files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelo::test {

namespace {

constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;

// Readiness probe: a connection succeeds only once php-fpm listens on the socket, and the probe
// socket is closed at once.
bool socketAccepts(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field, so the zeroed address keeps a terminating null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

std::string readIfPresent(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error) ? readFile(file) : std::string();
}

} // namespace

std::filesystem::path PhpFpm::program() {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The directory error is ignored: an unreadable /usr/sbin just finds nothing and throws below.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/sbin", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("php-fpm", 0) == 0 && access(entry.path().c_str(), X_OK) == 0) {
            found.push_back(entry.path());
        }
    }
    if (found.empty()) {
        throw std::runtime_error(
            "the program /usr/sbin/php-fpm* is missing: install the Debian package php-fpm");
    }
    // "php-fpm8.2" sorts after "php-fpm8.1"; fine for the versions one system holds.
    return *std::max_element(found.begin(), found.end());
}

PhpFpm::PhpFpm(PhpFpmOptions options) : folder_("kelo-php") {
    const std::filesystem::path php = program();
    // nginx's workers may run as another user and must reach the socket.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
    socket_ = folder_.path() / "php-fpm.sock";
    // A unix socket path has to fit sockaddr_un (108 bytes).
    if (socket_.string().size() >= sizeof(sockaddr_un::sun_path)) {
        // A second, short folder under /tmp holds the socket when the main folder's path is too
        // long.
        socketFolder_ = std::make_unique<TempFolder>("kelo-php", "/tmp");
        std::filesystem::permissions(socketFolder_->path(), std::filesystem::perms(0755));
        socket_ = socketFolder_->path() / "php-fpm.sock";
    }
    std::filesystem::create_directory(folder_.path() / "uploads");

    // The defaults allow large uploads into the test folder and log PHP errors there;
    // options.iniSettings override them by name.
    std::map<std::string, std::string> settings = {
        {"upload_tmp_dir", (folder_.path() / "uploads").string()},
        {"upload_max_filesize", "512M"},
        {"post_max_size", "512M"},
        {"max_file_uploads", "20"},
        {"log_errors", "On"},
        {"error_log", (folder_.path() / "php-errors.log").string()},
    };
    for (const auto& [name, value] : options.iniSettings) {
        settings[name] = value;
    }

    std::ostringstream config;
    // daemonize = no keeps the master in the foreground for the ChildProcess.
    config << "[global]\n"
           << "pid = " << (folder_.path() / "php-fpm.pid").string() << "\n"
           << "error_log = " << (folder_.path() / "php-fpm.log").string() << "\n"
           << "daemonize = no\n"
           << "[kelo]\n"
           << "listen = " << socket_.string() << "\n"
           << "listen.mode = 0666\n";
    const bool root = geteuid() == 0;
    // As root, the pool's user and group are the current ones, so the workers stay root. php-fpm
    // accepts that only with -R, which is added below.
    if (root) {
        const passwd* user = getpwuid(geteuid());
        const group* group = getgrgid(getegid());
        config << "user = " << (user != nullptr ? user->pw_name : "root") << "\n"
               << "group = " << (group != nullptr ? group->gr_name : "root") << "\n";
    }
    // Two workers start at once and stay; catch_workers_output sends their output to the php-fpm
    // log.
    config << "pm = static\n"
           << "pm.max_children = 2\n"
           << "catch_workers_output = yes\n";
    for (const auto& [name, value] : settings) {
        // Values are written in double quotes, and php_admin_value keeps scripts from changing
        // them.
        config << "php_admin_value[" << name << "] = \"" << value << "\"\n";
    }
    const std::filesystem::path configFile = folder_.path() / "php-fpm.conf";
    writeFile(configFile, config.str());

    ChildProcessOptions processOptions;
    processOptions.arguments = {"-F", "-y", configFile.string()};
    if (root) {
        processOptions.arguments.push_back("-R");
    }
    processOptions.stdoutFile = folder_.path() / "stdout.txt";
    processOptions.stderrFile = folder_.path() / "stderr.txt";
    process_ = std::make_unique<ChildProcess>(php, std::move(processOptions));

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    // Polls the socket every 20 ms until it accepts, the process exits, or 10 seconds pass.
    while (!socketAccepts(socket_)) {
        if (!process_->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            // The logs are collected before stop so the exception carries them.
            const std::string log = errorLog() + process_->standardError();
            stop();
            throw std::runtime_error("php-fpm did not start:\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PhpFpm::~PhpFpm() {
    stop();
}

std::string PhpFpm::errorLog() const {
    return readIfPresent(folder_.path() / "php-fpm.log") +
           readIfPresent(folder_.path() / "php-errors.log");
}

void PhpFpm::stop() {
    if (process_) {
        process_->terminate(stopTimeoutMs);
        process_.reset();
    }
}

} // namespace kelo::test
