/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor creates a data folder with
 * initdb, and start launches the server, which listens only on a unix socket in a short /tmp
 * folder on port 5432 and trusts user kelo. conninfo and pdoDsn point clients at that socket
 * folder. When the test runs as root, each server program runs through setpriv as user and group
 * 65534, which owns the folder. stop asks for a fast shutdown and kills the server if that takes
 * too long.
 */
#include "kelo/test/PostgresServer.h"

#include "kelo/test/Files.h"
#include "kelo/test/WaitUntil.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace kelo::test {

namespace {

constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 15000;
constexpr uid_t nobody = 65534;
constexpr const char* setpriv = "/usr/bin/setpriv";

bool runningAsRoot() {
    return geteuid() == 0;
}

} // namespace

// Collects the program from every installed version folder and picks the greatest path, so the
// newest version wins when their names sort that way.
std::filesystem::path PostgresServer::tool(const std::string& program) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        if (access((entry.path() / "bin" / program).c_str(), X_OK) == 0) {
            found.push_back(entry.path() / "bin" / program);
        }
    }
    if (found.empty()) {
        throw std::runtime_error("/usr/lib/postgresql/*/bin/" + program +
                                 " is missing: install the Debian package postgresql");
    }
    return *std::max_element(found.begin(), found.end());
}

// PostgreSQL refuses to run as root, so as root the real program becomes an argument of setpriv,
// which drops to 65534 and clears supplementary groups. Otherwise the arguments go to the program
// directly.
ChildProcessOptions PostgresServer::asServerUser(const std::filesystem::path& program,
                                                 std::vector<std::string> arguments) const {
    ChildProcessOptions options;
    if (runningAsRoot()) {
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                             program.string()};
    }
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    // A fixed C.UTF-8 locale keeps the programs' behaviour independent of the caller's
    // environment.
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    return options;
}

PostgresServer::PostgresServer() : folder_("kelo-pg", "/tmp") {
    // A short folder in /tmp: the socket's path must fit sockaddr_un, and the server's user
    // must reach it.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
    // The server user must own its data folder, so as root the folder goes to 65534.
    if (runningAsRoot() && chown(folder_.path().c_str(), nobody, nobody) != 0) {
        throw std::runtime_error("cannot hand " + folder_.path().string() + " to nobody");
    }
    const std::filesystem::path initdb = tool("initdb");
    // Trust authentication lets user kelo connect without a password, and --no-sync skips flushing
    // to disk.
    const auto made = ChildProcess::run(
        runningAsRoot() ? std::filesystem::path(setpriv) : initdb,
        asServerUser(initdb, {"-D", (folder_.path() / "data").string(), "-U", "kelo",
                              "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync"}),
        60000);
    if (made.exitCode != 0) {
        throw std::runtime_error("initdb failed:\n" + made.standardOutput + made.standardError);
    }
    start();
}

PostgresServer::~PostgresServer() {
    stop();
}

void PostgresServer::start() {
    // A running server is left as it is.
    if (process_) {
        return;
    }
    const std::filesystem::path postgres = tool("postgres");
    // An empty listen_addresses disables TCP, so the server answers only on the socket that -k
    // places in the folder.
    ChildProcessOptions options = asServerUser(
        postgres,
        {"-D", (folder_.path() / "data").string(), "-k", folder_.path().string(), "-p", "5432",
         "-c", "listen_addresses=", "-c", "fsync=off", "-c", "log_min_messages=warning"});
    options.stderrFile = folder_.path() / "server.log";
    process_ = std::make_unique<ChildProcess>(
        runningAsRoot() ? std::filesystem::path(setpriv) : postgres, std::move(options));
    const std::filesystem::path isready = tool("pg_isready");
    // An exited server also ends the wait, so a crash is reported at once rather than after the
    // full timeout.
    const bool ready = waitUntil(
        [&] {
            if (!process_->isRunning()) {
                return true;
            }
            ChildProcessOptions check;
            check.arguments = {"-q", "-h", folder_.path().string(), "-p", "5432", "-U", "kelo"};
            // pg_isready exits with 0 only once the server accepts connections.
            return ChildProcess::run(isready, check, 5000).exitCode == 0;
        },
        startTimeoutMs);
    if (!ready || !process_->isRunning()) {
        const std::string text = log();
        stop();
        throw std::runtime_error("PostgreSQL did not start:\n" + text);
    }
}

void PostgresServer::stop() {
    if (!process_) {
        return;
    }
    // Fast shutdown: clients are disconnected and the data is written out.
    ::kill(process_->pid(), SIGINT);
    // After 15 seconds without an exit, the server is killed.
    if (!process_->waitForExit(stopTimeoutMs)) {
        process_->kill();
    }
    process_.reset();
}

std::string PostgresServer::log() const {
    std::error_code error;
    return std::filesystem::exists(folder_.path() / "server.log", error)
               ? readFile(folder_.path() / "server.log")
               : std::string();
}

// A host that is a directory makes libpq use the unix socket inside it.
std::string PostgresServer::conninfo() const {
    return "host=" + folder_.path().string() + " port=5432 dbname=postgres user=kelo";
}

std::string PostgresServer::pdoDsn() const {
    return "pgsql:host=" + folder_.path().string() + ";port=5432;dbname=postgres;user=kelo";
}

} // namespace kelo::test
