// Runs the launcher's update download against nginx on loopback and, alternately, one curl
// invocation fetching the same URLs over one connection; for two releases: one large file,
// and many small ones; each over http and over https (a test authority's certificate, as
// shipped builds fetch). Prints each run (time, peak memory growth of this process, the TCP
// connections nginx saw) and, for scripts/bench.sh, one row per release and scheme with the
// medians.
// Not a test: run it by hand or through scripts/bench.sh,
//   launcher_download_benchmark [runs] [large file MiB] [small files]
//   (defaults 5, 500, 2000; the small files are 4 KiB each)
#include "CertificateTrust.h"
#include "HttpDownloader.h"
#include "LauncherTestContext.h"

#include "kelo/test/Benchmark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TestCertificates.h"
#include "kelo/test/WaitUntil.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace kelo::test;

namespace {

constexpr long mebibyte = 1 << 20;
const std::string releasePath = "/OlineUpDate/0,9,0,0190/";

void writeBlocks(const fs::path& file, long bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // Made once: thousands of small files would otherwise each fill a whole mebibyte.
    static const std::string block = [] {
        std::string bytes(mebibyte, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 % 251);
        return bytes;
    }();
    for (long left = bytes; left > 0; left -= mebibyte)
        out.write(block.data(), std::min<std::streamsize>(left, mebibyte));
}

//! One release on the server: the files the launcher fetches, in list order.
struct Release {
    std::string name; //!< e.g. "1 × 500 MiB"
    std::vector<std::pair<std::string, long>> fetched;
    long bytes = 0;
};

//! Publishes `files` as the release below \p root/OlineUpDate/0,9,0,0190; the list's last
//! entry is never fetched, so a one-byte file closes it.
Release publish(const fs::path& root, std::string name,
                std::vector<std::pair<std::string, long>> files) {
    const fs::path release = root / "OlineUpDate" / "0,9,0,0190";
    fs::remove_all(release);
    Release result{std::move(name), std::move(files), 0};
    std::ostringstream list;
    for (const auto& [path, size] : result.fetched) {
        writeBlocks(release / "repos" / path, size);
        list << "+ " << path << ' ' << size << "\r\n";
        result.bytes += size;
    }
    writeFile(release / "repos" / "last.dat", "l");
    list << "+ last.dat 1\r\n#0,9,0,0190\r\n";
    writeFile(release / "mft_files.txt", list.str());
    writeFile(release / "mft_info.txt", "notes");
    return result;
}

//! \return `count` files of `kibibytes` KiB, 100 to a folder.
std::vector<std::pair<std::string, long>> smallFiles(int count, long kibibytes) {
    std::vector<std::pair<std::string, long>> files;
    for (int i = 0; i < count; ++i)
        files.emplace_back("data/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".dll",
                           kibibytes * 1024);
    return files;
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

//! \return How many TCP connections carried the requests from `first` on, once nginx has
//! logged `count` of them in all (it logs a request once its answer has gone out).
std::size_t connectionsSince(const fs::path& log, std::size_t first, std::size_t count) {
    std::vector<LoggedRequest> requests;
    waitUntil(
        [&] {
            requests = loggedRequests(log);
            return requests.size() >= count;
        },
        5000);
    std::set<std::string> connections;
    for (std::size_t i = first; i < requests.size(); ++i)
        connections.insert(requests[i].connection);
    return connections.size();
}

//! A server of the benchmark: nginx, its access log and, over https, the authority that
//! signed its certificate.
struct Site {
    const NginxServer& nginx;
    fs::path log;
    fs::path authority{};
};

//! One download: its time and the growth of this process's peak memory.
struct Download {
    double seconds = 0;
    long peakGrowthKilobytes = 0;
};

//! Downloads the published release into a fresh installation folder.
//! \return the download, or nothing when it failed.
std::optional<Download> runLauncher(const Site& site, const Release& release) {
    const fs::path& log = site.log;
    const std::size_t first = loggedRequests(log).size();
    LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    bool finished = false;
    // Ends the loop at once, so that the time holds no polling delay.
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished, [&] {
        finished = true;
        QCoreApplication::exit(settledCode);
    });
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed,
                     [] { QCoreApplication::exit(settledCode); });
    const QString base = QString::fromStdString(site.nginx.baseUrl() + releasePath);
    dialog.setVersions({"0,9,0,0182", "0,9,0,0190"});
    dialog.setFileListUrl(QUrl(base + "mft_files.txt"));
    dialog.setReposUrl(QUrl(base + "repos/"));
    // The notes travel on their own beside the download; let them arrive before timing.
    runEventLoop([] {}, [&] { return loggedRequests(log).size() > first; });

    const long rssBefore = ownStatusKilobytes("VmRSS");
    resetOwnPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    runEventLoop([&] { dialog.startUpdate(); }, [] { return false; }, 3600000);
    const Download download{secondsSince(start), ownStatusKilobytes("VmHWM") - rssBefore};
    // The notes, the list and every fetched file.
    const std::size_t connections =
        connectionsSince(log, first + 1, first + 2 + release.fetched.size());
    std::printf("  launcher: %s, %.3f s, %.1f MiB/s, peak memory growth %ld KiB, "
                "%zu TCP connection(s)\n",
                finished ? "staged" : "FAILED", download.seconds,
                static_cast<double>(release.bytes) / mebibyte / download.seconds,
                download.peakGrowthKilobytes, connections);
    return finished ? std::optional<Download>(download) : std::nullopt;
}

//! Fetches the list and the same files with one curl invocation, which keeps its connection.
//! \return the seconds it took, or nothing when curl failed.
std::optional<double> runCurl(const Site& site, const Release& release, const fs::path& into) {
    const fs::path& log = site.log;
    const std::size_t first = loggedRequests(log).size();
    const std::string base = site.nginx.baseUrl() + releasePath;
    std::vector<std::string> arguments = {"-s",
                                          "--fail",
                                          "--create-dirs",
                                          "-o",
                                          (into / "mft_files.txt").string(),
                                          base + "mft_files.txt"};
    if (!site.authority.empty()) {
        arguments.push_back("--cacert");
        arguments.push_back(site.authority.string());
    }
    for (const auto& entry : release.fetched) {
        arguments.push_back("-o");
        arguments.push_back((into / entry.first).string());
        arguments.push_back(base + "repos/" + entry.first);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto curl = ChildProcess::run("curl", {.arguments = arguments}, 3600000);
    const double seconds = secondsSince(start);
    fs::remove_all(into);
    const std::size_t connections =
        connectionsSince(log, first, first + 1 + release.fetched.size());
    std::printf("  curl:     exit %d, %.3f s, %.1f MiB/s, %zu TCP connection(s)\n",
                curl.exitCode.value_or(-1), seconds,
                static_cast<double>(release.bytes) / mebibyte / seconds, connections);
    return curl.exitCode == 0 ? std::optional<double>(seconds) : std::nullopt;
}

//! Runs the launcher and curl alternately on one release and prints its row.
//! \return Whether every run succeeded.
bool measure(const Site& site, const fs::path& area, const Release& release, int runs,
             double share) {
    const std::string over = site.authority.empty() ? "" : " over https";
    std::printf("%s%s (%.1f MiB in all):\n", release.name.c_str(), over.c_str(),
                static_cast<double>(release.bytes) / mebibyte);
    TransferRuns times;
    for (int run = 0; run < runs; ++run) {
        // Each goes first every other run, so that neither always finds the caches warmer.
        std::optional<Download> launcher;
        std::optional<double> curl;
        if (run % 2 == 0) {
            launcher = runLauncher(site, release);
            curl = runCurl(site, release, area / "curl");
        } else {
            curl = runCurl(site, release, area / "curl");
            launcher = runLauncher(site, release);
        }
        if (!launcher || !curl)
            return false;
        times.keloSeconds.push_back(launcher->seconds);
        times.peerSeconds.push_back(*curl);
        times.peakGrowthKilobytes =
            std::max(times.peakGrowthKilobytes, launcher->peakGrowthKilobytes);
    }
    printTransferRow("P2 download " + release.name + over, "curl",
                     static_cast<double>(release.bytes) / mebibyte, times, share, 8);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 500;
    const int smallCount = argc > 3 ? std::atoi(argv[3]) : 2000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Shipped builds fetch over https: the launcher and curl trust the test authority only.
    const TestCertificates certificates;
    ::setenv("SSL_CERT_FILE", certificates.caCertificate().c_str(), 1);
    QApplication app(argc, argv);
    trustDefaultCertificateAuthorities();

    TempFolder area("kelo-download-bench");
    const fs::path www = area.path() / "www";
    fs::create_directories(www);
    // Each request with the serial of the TCP connection that carried it.
    const auto serving = [&](const fs::path& log, bool tls) {
        NginxOptions options;
        options.root = www;
        options.httpConfig =
            "    log_format bench escape=none '$connection $body_bytes_sent $request_uri';\n";
        options.serverConfig = "        access_log \"" + log.string() + "\" bench;\n";
        if (tls) {
            options.tlsCertificate = certificates.serverCertificate();
            options.tlsKey = certificates.serverKey();
        }
        return options;
    };
    const fs::path plainLog = area.path() / "connections.log";
    const fs::path tlsLog = area.path() / "tls-connections.log";
    const NginxServer plain(serving(plainLog, false));
    const NginxServer tls(serving(tlsLog, true));
    const Site sites[] = {{plain, plainLog}, {tls, tlsLog, certificates.caCertificate()}};
    std::printf("nginx on %s (http) and %s (https), no rate limit; %d runs each, launcher and "
                "curl alternately\n",
                plain.hostPort().c_str(), tls.hostPort().c_str(), runs);

    const std::pair<std::string, std::vector<std::pair<std::string, long>>> contents[] = {
        {"1 × " + std::to_string(megabytes) + " MiB", {{"data/big.dat", megabytes * mebibyte}}},
        {std::to_string(smallCount) + " × 4 KiB", smallFiles(smallCount, 4)}};
    for (const auto& [name, files] : contents) {
        const Release release = publish(www, name, files);
        for (const Site& site : sites) {
            if (!measure(site, area.path(), release, runs, 0.9))
                return 1;
        }
    }
    return 0;
}
