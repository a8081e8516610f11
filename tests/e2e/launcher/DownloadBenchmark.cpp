// Runs the launcher's update download against nginx on loopback, through a whole file list
// with one large file and a few small ones, and reports the time, the growth of this
// process's peak memory and the connections nginx saw; then fetches the same files with one
// curl invocation for comparison. Not a test: run it by hand,
//   launcher_download_benchmark [megabytes]   (default 200)
// The download runs twice, with a quarter of the size and with the whole size, so the two
// peak memory figures show whether memory follows the file size.
#include "HttpDownloader.h"
#include "LauncherTestContext.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long mebibyte = 1 << 20;
const std::string releasePath = "/OlineUpDate/0,9,0,0190/";

//! \return a field of /proc/self/status ("VmHWM", "VmRSS"), in KiB.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

//! Lets VmHWM start again from the present resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void writeBlocks(const fs::path& file, long bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block(mebibyte, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 % 251);
    for (long left = bytes; left > 0; left -= mebibyte)
        out.write(block.data(), std::min<std::streamsize>(left, mebibyte));
}

//! One release on the server: the files the launcher fetches, in list order.
struct Release {
    std::vector<std::pair<std::string, long>> fetched;
    long bytes = 0;
};

//! Publishes a release below \p root/OlineUpDate/0,9,0,0190 with \p megabytes in its
//! large file; the list's last entry is never fetched, so a small file closes it.
Release publish(const fs::path& root, long megabytes) {
    const fs::path release = root / "OlineUpDate" / "0,9,0,0190";
    fs::remove_all(release);
    Release result;
    result.fetched = {{"data/big.dat", megabytes * mebibyte},
                      {"data/one.dll", 64 * 1024},
                      {"data/two.dll", 300 * 1024},
                      {"lang/three.txt", 4 * 1024},
                      {"four.pak", 1 * mebibyte}};
    std::ostringstream list;
    for (const auto& [path, size] : result.fetched) {
        writeBlocks(release / "repos" / path, size);
        list << "+ " << path << ' ' << size << "\r\n";
        result.bytes += size;
    }
    kelo::test::writeFile(release / "repos" / "last.dat", "l");
    list << "+ last.dat 1\r\n#0,9,0,0190\r\n";
    kelo::test::writeFile(release / "mft_files.txt", list.str());
    kelo::test::writeFile(release / "mft_info.txt", "notes");
    return result;
}

//! One line of the benchmark's access log.
struct LoggedRequest {
    std::string connection;
    std::string uri;
    long bytes = 0;
};

std::vector<LoggedRequest> loggedRequests(const fs::path& log) {
    std::vector<LoggedRequest> result;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LoggedRequest request;
        fields >> request.connection >> request.bytes >> request.uri;
        result.push_back(request);
    }
    return result;
}

//! Waits a little for nginx, which logs a request once its answer has gone out.
std::vector<LoggedRequest> waitForLogged(const fs::path& log, std::size_t count) {
    std::vector<LoggedRequest> requests;
    kelo::test::waitUntil(
        [&] {
            requests = loggedRequests(log);
            return requests.size() >= count;
        },
        5000);
    return requests;
}

//! Prints the requests from \p first on and how many connections carried them.
void reportConnections(const char* who, const std::vector<LoggedRequest>& requests,
                       std::size_t first) {
    std::set<std::string> connections;
    for (std::size_t i = first; i < requests.size(); ++i) {
        connections.insert(requests[i].connection);
        std::printf("  %s: connection %s, %ld bytes, %s\n", who, requests[i].connection.c_str(),
                    requests[i].bytes, requests[i].uri.c_str());
    }
    std::printf("%s: %zu requests over %zu TCP connections\n", who, requests.size() - first,
                connections.size());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

//! Downloads the published release into a fresh installation folder and prints the result.
//! \return the seconds it took, or nothing when it failed.
std::optional<double> runLauncher(const kelo::test::NginxServer& nginx, const fs::path& log,
                                  long megabytes, const Release& release) {
    const std::size_t first = loggedRequests(log).size();
    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    bool finished = false;
    bool failed = false;
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished, [&] { finished = true; });
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { failed = true; });
    const QString base = QString::fromStdString(nginx.baseUrl() + releasePath);
    dialog.setFileListUrl(QUrl(base + "mft_files.txt"));
    dialog.setReposUrl(QUrl(base + "repos/"));
    // The notes travel on their own beside the download; let them arrive before timing.
    kelo::test::runEventLoop([] {}, [&] { return loggedRequests(log).size() > first; });

    const long rssBefore = statusKilobytes("VmRSS");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    const int code = kelo::test::runEventLoop([&] { dialog.startUpdate(); },
                                              [&] { return finished || failed; }, 3600000);
    const double seconds = secondsSince(start);
    const long peak = statusKilobytes("VmHWM");

    const double mib = static_cast<double>(release.bytes) / mebibyte;
    std::printf("launcher, large file %ld MiB, %zu files, %.1f MiB in all: %s, %.2f s, "
                "%.1f MiB/s\n",
                megabytes, release.fetched.size(), mib,
                finished ? "staged"
                : failed ? "FAILED"
                         : (code == kelo::test::timedOutCode ? "TIMED OUT" : "ended"),
                seconds, mib / seconds);
    std::printf("launcher, large file %ld MiB: resident %ld KiB before, peak %ld KiB during, "
                "peak growth %ld KiB\n",
                megabytes, rssBefore, peak, peak - rssBefore);
    // The notes, the list and every fetched file.
    reportConnections("launcher", waitForLogged(log, first + 2 + release.fetched.size()), first);
    return finished ? std::optional<double>(seconds) : std::nullopt;
}

//! Fetches the list and the same files with one curl invocation, which keeps its connection.
double runCurl(const kelo::test::NginxServer& nginx, const fs::path& log, const Release& release,
               const fs::path& into) {
    const std::size_t first = loggedRequests(log).size();
    const std::string base = nginx.baseUrl() + releasePath;
    std::vector<std::string> arguments = {"-s",
                                          "--fail",
                                          "--create-dirs",
                                          "-o",
                                          (into / "mft_files.txt").string(),
                                          base + "mft_files.txt"};
    for (const auto& entry : release.fetched) {
        arguments.push_back("-o");
        arguments.push_back((into / entry.first).string());
        arguments.push_back(base + "repos/" + entry.first);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto curl = kelo::test::ChildProcess::run("curl", {.arguments = arguments}, 3600000);
    const double seconds = secondsSince(start);
    const double mib = static_cast<double>(release.bytes) / mebibyte;
    std::printf("curl, same files, one invocation: exit %d, %.2f s, %.1f MiB/s\n",
                curl.exitCode.value_or(-1), seconds, mib / seconds);
    reportConnections("curl", waitForLogged(log, first + 1 + release.fetched.size()), first);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::stol(argv[1]) : 200;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    kelo::test::TempFolder area("kelo-download-bench");
    const fs::path log = area.path() / "connections.log";
    kelo::test::NginxOptions options;
    options.root = area.path() / "www";
    fs::create_directories(options.root);
    // Each request with the serial of the TCP connection that carried it.
    options.httpConfig =
        "    log_format bench escape=none '$connection $body_bytes_sent $request_uri';\n";
    options.serverConfig = "        access_log \"" + log.string() + "\" bench;\n";
    kelo::test::NginxServer nginx(options);
    std::printf("nginx on %s, no rate limit\n", nginx.hostPort().c_str());

    bool ok = true;
    for (const long size : {std::max(1L, megabytes / 4), megabytes}) {
        const Release release = publish(options.root, size);
        const std::optional<double> launcherSeconds = runLauncher(nginx, log, size, release);
        const double curlSeconds = runCurl(nginx, log, release, area.path() / "curl");
        fs::remove_all(area.path() / "curl");
        if (!launcherSeconds) {
            ok = false;
            std::printf("large file %ld MiB: the launcher's download failed\n\n", size);
            continue;
        }
        std::printf("large file %ld MiB: launcher %.2f s, curl %.2f s, launcher throughput "
                    "%.0f%% of curl's\n\n",
                    size, *launcherSeconds, curlSeconds, curlSeconds / *launcherSeconds * 100);
    }
    return ok ? 0 : 1;
}
