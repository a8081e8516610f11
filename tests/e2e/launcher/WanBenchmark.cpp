// The update download over a shaped link: a signed patch release (P7) and a signed full
// release for an unknown base (P8), both published with the publisher's own code, fetched by
// the launcher from "确 定" to the notes shown, beside the physical limit of the link and curl
// fetching the same files over the same link, six at a time and one after the other.
// Not a test: scripts/bench/wan.sh runs it inside a network namespace of its own whose
// loopback it shapes; the delay comes from scripts/bench/delay_proxy.py, started here between
// the clients and nginx.
//   launcher_wan_benchmark RUNS RATE_MBIT ONE_WAY_DELAY_MS PROXY_PORT PROXY_SCRIPT
#include "HttpDownloader.h"
#include "LauncherTestContext.h"
#include "ReleasePublisher.h"

#include "kelo/test/Benchmark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <QApplication>
#include <QTextBrowser>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelo::test;

namespace {

const std::string version = "0,9,0,0190";
const std::string installedBase = "0,9,0,0182";
// An installation the publisher knows no list for gets the list naming every file.
const std::string unknownBase = "0,9,0,0100";
constexpr double megabyte = 1e6;
// A TCP segment of 1,448 bytes travels as 1,514 bytes on the shaped loopback (MTU 1,500).
constexpr double wireBytesPerPayloadByte = 1514.0 / 1448.0;

//! A file of the new release; `changed` files differ from the installed release's.
struct FileSpec {
    std::string path;
    long bytes;
    bool changed;
};

//! 500 files, about 120 MB: 400 small ones (1–60 KB), 90 of 100 KB–1 MB, 10 of 5.5 MB; 50 of
//! them changed since the installed release (35 small, 12 middling, 3 large: about 30 MB).
std::vector<FileSpec> releaseFiles() {
    std::vector<FileSpec> files;
    unsigned state = 12345;
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int i = 0; i < 500; ++i) {
        long bytes;
        bool changed;
        if (i < 400) {
            bytes = 1000 + static_cast<long>(next() % 59000);
            changed = i % 11 == 0 && i < 385;
        } else if (i < 490) {
            bytes = 100000 + static_cast<long>(next() % 900000);
            changed = i % 7 == 0 && i < 484;
        } else {
            bytes = 5500000;
            changed = i >= 497;
        }
        // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) on "literal" + to_string().
        std::string path = "d";
        path += std::to_string(i % 20);
        path += "/f";
        path += std::to_string(i);
        files.push_back({path, bytes, changed});
    }
    return files;
}

void writeContent(const fs::path& file, long bytes, unsigned seed) {
    fs::create_directories(file.parent_path());
    std::string content(static_cast<std::size_t>(bytes), '\0');
    unsigned state = seed;
    for (char& c : content)
        c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    std::ofstream(file, std::ios::binary).write(content.data(), bytes);
}

//! One list the launcher fetches: the entries it requests, in order.
struct Release {
    std::string name;
    std::string installed;
    std::string listTarget; //!< path and query of the list below the server
    std::vector<std::string> fetched;
    long bytes = 0;
};

//! \return the "+" entries of the list at \p file except the last, which is never fetched.
Release readRelease(std::string name, std::string installed, std::string listTarget,
                    const fs::path& file) {
    Release release{std::move(name), std::move(installed), std::move(listTarget), {}, 0};
    std::ifstream in(file);
    std::string line;
    std::vector<std::pair<std::string, long>> added;
    while (std::getline(in, line) && !line.starts_with('#')) {
        std::istringstream fields(line);
        std::string action, path;
        long size = 0;
        fields >> action >> path >> size;
        if (action == "+")
            added.emplace_back(path, size);
    }
    for (std::size_t i = 0; i + 1 < added.size(); ++i) {
        release.fetched.push_back(added[i].first);
        release.bytes += added[i].second;
    }
    return release;
}

//! The requests nginx answered, with the bytes it sent for each (headers included).
std::vector<std::pair<std::string, long>> loggedRequests(const fs::path& log) {
    std::vector<std::pair<std::string, long>> result;
    std::ifstream in(log);
    std::string uri;
    long bytes = 0;
    while (in >> bytes >> uri)
        result.emplace_back(uri, bytes);
    return result;
}

//! \return the bytes nginx sent from request \p first on, once it has logged \p count in all.
long bytesSentSince(const fs::path& log, std::size_t first, std::size_t count) {
    std::vector<std::pair<std::string, long>> requests;
    waitUntil(
        [&] {
            requests = loggedRequests(log);
            return requests.size() >= count;
        },
        10000);
    long bytes = 0;
    for (std::size_t i = first; i < requests.size(); ++i)
        bytes += requests[i].second;
    return bytes;
}

struct LauncherRun {
    double seconds = 0;
    long peakGrowthKilobytes = 0;
    long bytesSent = 0;
};

//! From "确 定" (the download's start) to the notes shown, in a fresh installation.
std::optional<LauncherRun> runLauncher(const std::string& base, const fs::path& log,
                                       const Release& release, const std::string& publicKey) {
    LauncherTestContext launcher;
    launcher.context.updatePublicKey = publicKey;
    StartKeloDlg& dialog = launcher.createDialog();
    bool shown = false;
    // Connected after the dialog's own handler, so the notes are on screen when it runs.
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished, [&] {
        shown = dialog.txtInfoTitle->toPlainText().startsWith(QStringLiteral("更新内容："));
        QCoreApplication::exit(settledCode);
    });
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed,
                     [] { QCoreApplication::exit(settledCode); });
    const QString releaseUrl = QString::fromStdString(base + "/OlineUpDate/" + version + "/");
    dialog.setVersions(
        {QString::fromStdString(release.installed), QString::fromStdString(version)});
    dialog.setFileListUrl(QUrl(QString::fromStdString(base + release.listTarget)));
    const std::size_t before = loggedRequests(log).size();
    dialog.setReposUrl(QUrl(releaseUrl + "repos/"));
    // The notes are fetched while the question is on screen; they are in before "确 定".
    runEventLoop([] {}, [&] { return loggedRequests(log).size() > before; }, 60000);

    const std::size_t first = loggedRequests(log).size();
    const long rssBefore = ownStatusKilobytes("VmRSS");
    resetOwnPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    runEventLoop([&] { dialog.startUpdate(); }, [] { return false; }, 3600000);
    LauncherRun run{secondsSince(start), ownStatusKilobytes("VmHWM") - rssBefore, 0};
    run.bytesSent = bytesSentSince(log, first, first + 1 + release.fetched.size());
    std::printf("  launcher:  %s, %.2f s, peak memory growth %ld KiB, %.1f MB sent\n",
                shown ? "notes shown" : "FAILED", run.seconds, run.peakGrowthKilobytes,
                static_cast<double>(run.bytesSent) / megabyte);
    std::fflush(stdout);
    return shown ? std::optional(run) : std::nullopt;
}

//! curl fetching the list and the same files, \p parallel at a time (1: one after the other
//! over one kept connection). \return its seconds, or nothing when it failed.
std::optional<double> runCurl(const std::string& base, const Release& release, const fs::path& into,
                              int parallel) {
    std::vector<std::string> arguments = {"-s", "--fail", "--create-dirs"};
    if (parallel > 1) {
        arguments.push_back("--parallel");
        arguments.push_back("--parallel-max");
        arguments.push_back(std::to_string(parallel));
    }
    arguments.push_back("-o");
    arguments.push_back((into / "mft_files.txt").string());
    arguments.push_back(base + release.listTarget);
    for (const std::string& path : release.fetched) {
        arguments.push_back("-o");
        arguments.push_back((into / path).string());
        arguments.push_back(base + "/OlineUpDate/" + version + "/repos/" + path);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto curl = ChildProcess::run("curl", {.arguments = arguments}, 3600000);
    const double seconds = secondsSince(start);
    fs::remove_all(into);
    std::printf("  curl %s exit %d, %.2f s\n",
                parallel > 1 ? "×6:  " : "×1:  ", curl.exitCode.value_or(-1), seconds);
    std::fflush(stdout);
    return curl.exitCode == 0 ? std::optional(seconds) : std::nullopt;
}

std::string profileName(double rateMbit, int delayMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%d ms / %g Mbit/s", 2 * delayMs, rateMbit);
    return text;
}

//! Runs the launcher and both curls alternately and prints the release's row.
bool measure(const std::string& row, const std::string& base, const fs::path& log,
             const fs::path& area, const Release& release, const std::string& publicKey, int runs,
             double rateMbit, int delayMs) {
    std::printf("%s %s: %zu files, %.1f MB, over %s\n", row.c_str(), release.name.c_str(),
                release.fetched.size(), static_cast<double>(release.bytes) / megabyte,
                profileName(rateMbit, delayMs).c_str());
    std::vector<double> kelo, parallel, sequential, limits;
    long growth = 0;
    for (int i = 0; i < runs; ++i) {
        std::optional<LauncherRun> launcher;
        std::optional<double> six, one;
        // Each goes first in turn, so that none always finds the caches warmer.
        for (int step = 0; step < 3; ++step) {
            switch ((i + step) % 3) {
            case 0:
                launcher = runLauncher(base, log, release, publicKey);
                break;
            case 1:
                six = runCurl(base, release, area / "curl", 6);
                break;
            default:
                one = runCurl(base, release, area / "curl", 1);
                break;
            }
        }
        if (!launcher || !six || !one)
            return false;
        kelo.push_back(launcher->seconds);
        parallel.push_back(*six);
        sequential.push_back(*one);
        growth = std::max(growth, launcher->peakGrowthKilobytes);
        // Bytes on the wire at the link's rate, and the round trips no client avoids: the
        // connection, the list, the first file.
        limits.push_back(static_cast<double>(launcher->bytesSent) * wireBytesPerPayloadByte * 8 /
                             (rateMbit * 1e6) +
                         3 * 2 * delayMs / 1000.0);
    }
    const double k = median(kelo), limit = median(limits), six = median(parallel),
                 one = median(sequential);
    BenchmarkRow result;
    result.measure = row + " " + release.name + ", " + profileName(rateMbit, delayMs);
    result.kelo = formatted(k, 2, " s");
    result.peer = "limit " + formatted(limit, 2, " s") + ", curl ×6 " + formatted(six, 2, " s") +
                  ", curl " + formatted(one, 2, " s");
    result.ratio = formatted(k / limit, 2, "× limit") + ", " + formatted(k / six, 2, "× curl ×6");
    result.memory = "+" + formatted(static_cast<double>(growth) / 1024, 1, " MiB peak growth");
    result.goal = "≤ 1.25× limit, ≤ curl ×6, ≤ +8 MiB";
    result.met = k <= 1.25 * limit && k <= six && growth <= 8 * 1024;
    printBenchmarkRow(result);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: launcher_wan_benchmark RUNS RATE_MBIT ONE_WAY_DELAY_MS "
                             "PROXY_PORT PROXY_SCRIPT\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const double rateMbit = std::atof(argv[2]);
    const int delayMs = std::atoi(argv[3]);
    const int proxyPort = std::atoi(argv[4]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TempFolder area("kelo-wan-bench");
    const fs::path releases = area.path() / "releases";
    for (const FileSpec& file : releaseFiles()) {
        writeContent(releases / "old" / file.path, file.bytes, file.bytes);
        writeContent(releases / "new" / file.path, file.bytes,
                     file.changed ? file.bytes + 1 : file.bytes);
    }
    fs::copy_file(KELO_CLIENT_0182, releases / "old" / "KeloTalk.exe");
    fs::copy_file(KELO_CLIENT_0185, releases / "new" / "KeloTalk.exe");
    writeFile(area.path() / "notes.txt", "修复了若干问题\n");
    const SigningKeys keys(area.path() / "keys");

    // nginx first: the publisher writes the address the lists and answers name.
    const fs::path served = area.path() / "served";
    fs::create_directories(served / "nginx");
    writeFile(served / "nginx" / "kelo-update-maps.conf", "");
    writeFile(served / "nginx" / "kelo-update-locations.conf", "");
    const fs::path log = area.path() / "requests.log";
    NginxOptions options;
    options.root = served;
    options.httpConfig = "    log_format wan escape=none '$bytes_sent $request_uri';\n"
                         "    include \"" +
                         (served / "nginx" / "kelo-update-maps.conf").string() + "\";\n";
    options.serverConfig = "        access_log \"" + log.string() + "\" wan;\n        include \"" +
                           (served / "nginx" / "kelo-update-locations.conf").string() + "\";\n";
    kelo::publisher::PublishOptions publish;
    publish.oldReleases = {releases / "old"};
    publish.newRelease = releases / "new";
    publish.notesFile = area.path() / "notes.txt";
    publish.version = version;
    publish.baseUrl = "http://127.0.0.1:" + std::to_string(proxyPort);
    publish.outFolder = served;
    publish.signingKey = keys.privateKeyFile();
    const auto published = kelo::publisher::publishRelease(publish);
    if (!published.published) {
        std::fprintf(stderr, "publishing failed: %s: %s\n", published.problems.front().path.c_str(),
                     published.problems.front().reason.c_str());
        return 1;
    }
    NginxServer nginx(options);
    ChildProcess proxy("python3",
                       {.arguments = {argv[5], std::to_string(proxyPort),
                                      std::to_string(nginx.port()), std::to_string(delayMs)}});
    if (!waitUntil([&] { return proxy.standardOutput().find("delaying") != std::string::npos; },
                   10000)) {
        std::fprintf(stderr, "the delaying proxy did not start: %s\n",
                     proxy.standardError().c_str());
        return 1;
    }
    const std::string base = publish.baseUrl;
    const fs::path releaseFolder = served / "OlineUpDate" / version;
    const Release patch =
        readRelease("patch release", installedBase,
                    "/OlineUpDate/" + version + "/mft_files.txt?base=" + installedBase,
                    releaseFolder / "bases" / installedBase / "mft_files.txt");
    const Release full =
        readRelease("full release", unknownBase, "/OlineUpDate/" + version + "/mft_files.txt",
                    releaseFolder / "mft_files.txt");
    std::printf("nginx on :%d behind the delaying proxy on :%d; %d runs each, the launcher and "
                "curl in turn\n",
                nginx.port(), proxyPort, runs);
    const std::string key = keys.publicKeyPem();
    return measure("P7", base, log, area.path(), patch, key, runs, rateMbit, delayMs) &&
                   measure("P8", base, log, area.path(), full, key, runs, rateMbit, delayMs)
               ? 0
               : 1;
}
