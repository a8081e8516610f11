// A signed patch release beside the same release fetched whole: both published by kelo_publish
// (--delta and --no-delta), served by nginx on loopback and fetched by the launcher into an
// installation of the old release, nginx counting the bytes it sent ($bytes_sent, headers
// included), the launcher timed from "确 定" to the notes shown, the two roads in turn.
//   P6:  a realistic pair: the launcher built twice with one string of one source file changed
//        (the signed test launchers, built for http and for https), the client stand-in of two
//        versions, the applier and the crash reporter unchanged, and data files of which some
//        change a little (scattered edits, an insertion, a few lines of text) and others not.
//   P6b: one large file with scattered small changes and an insertion: the time of its patch
//        road and the growth of this process's peak memory meanwhile.
// Not a test: scripts/bench.sh runs it.
//   launcher_patch_benchmark [runs] [large file MiB]   (defaults 5, 200)
#include "HttpDownloader.h"
#include "LauncherTestContext.h"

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
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelo::test;

namespace {

const std::string version = "0,9,0,0190";
const std::string installedVersion = "0,9,0,0182";
constexpr double megabyte = 1e6;
constexpr long mebibyte = 1 << 20;

//! How a data file's bytes look: like compressed sound or images (no compressor shrinks
//! them), like text, or a mebibyte of each in turn.
enum class Kind { Noise, Text, Mixed };

//! A data file of both releases and how the new one differs: `edits` overwrites of
//! `editBytes` spread over the file, and `inserted` bytes added at a third of it.
struct DataFile {
    std::string path;
    long bytes;
    Kind kind;
    int edits = 0;
    long editBytes = 0;
    long inserted = 0;
};

std::string noise(std::size_t bytes, unsigned seed) {
    std::string out(bytes, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : out)
        c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    return out;
}

std::string text(std::size_t bytes, unsigned seed) {
    static const char* const words[] = {"channel", "voice", "server", "user",  "room",   "mute",
                                        "volume",  "key",   "push",   "talk",  "codec",  "frame",
                                        "=",       "0",     "1",      "true",  "false",  "name",
                                        "id",      "level", "ping",   "guild", "invite", "status"};
    std::string out;
    out.reserve(bytes + 16);
    unsigned state = seed * 2246822519u + 7;
    while (out.size() < bytes) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % std::size(words)];
        out += (state >> 8) % 9 == 0 ? '\n' : ' ';
    }
    out.resize(bytes);
    return out;
}

//! \return the \p index-th mebibyte of a file of \p kind and \p seed.
std::string piece(Kind kind, unsigned seed, long index, std::size_t bytes) {
    const unsigned pieceSeed = seed * 7919u + static_cast<unsigned>(index);
    if (kind == Kind::Noise || (kind == Kind::Mixed && index % 2 == 0))
        return noise(bytes, pieceSeed);
    return text(bytes, pieceSeed);
}

//! Writes the old and the new form of \p file a mebibyte at a time, so that no file is ever
//! held whole (this process's memory is what P6b measures).
void writePair(const DataFile& file, unsigned seed, const fs::path& oldRelease,
               const fs::path& newRelease) {
    fs::create_directories((oldRelease / file.path).parent_path());
    fs::create_directories((newRelease / file.path).parent_path());
    std::ofstream oldOut(oldRelease / file.path, std::ios::binary);
    std::ofstream newOut(newRelease / file.path, std::ios::binary);
    const long insertAt = file.bytes / 3;
    for (long at = 0, index = 0; at < file.bytes; at += mebibyte, ++index) {
        const std::size_t size = static_cast<std::size_t>(std::min(mebibyte, file.bytes - at));
        std::string bytes = piece(file.kind, seed, index, size);
        oldOut.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (int e = 0; e < file.edits; ++e) {
            // Spread evenly, a little off the grid.
            const long offset = (2 * e + 1) * (file.bytes / (2 * file.edits)) + 37 * e;
            if (offset < at || offset >= at + static_cast<long>(size))
                continue;
            const std::string edit =
                piece(file.kind, seed + 1000 + e, 0, static_cast<std::size_t>(file.editBytes));
            bytes.replace(static_cast<std::size_t>(offset - at),
                          std::min<std::size_t>(edit.size(), size - (offset - at)), edit);
            bytes.resize(size);
        }
        if (file.inserted > 0 && insertAt >= at && insertAt < at + static_cast<long>(size))
            bytes.insert(static_cast<std::size_t>(insertAt - at),
                         piece(file.kind, seed + 2000, 0, static_cast<std::size_t>(file.inserted)));
        newOut.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void copyInto(const fs::path& from, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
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

//! A release as one kelo_publish run served it.
struct Site {
    std::string name; //!< "patches" or "whole files"
    fs::path served;
    fs::path log;
    std::unique_ptr<NginxServer> nginx;
};

//! Publishes \p oldRelease → \p newRelease with kelo_publish into the tree \p tag below
//! \p area and serves it. \return the site, or nothing when publishing failed.
std::optional<Site> publishAndServe(const fs::path& area, const std::string& tag, bool delta,
                                    const fs::path& oldRelease, const fs::path& newRelease,
                                    const SigningKeys& keys) {
    Site site{delta ? "patches" : "whole files", area / ("served-" + tag),
              area / ("requests-" + tag + ".log"), nullptr};
    std::vector<std::string> arguments = {"--old",
                                          oldRelease.string(),
                                          "--new",
                                          newRelease.string(),
                                          "--notes",
                                          (area / "notes.txt").string(),
                                          "--version",
                                          version,
                                          "--base-url",
                                          "http://127.0.0.1",
                                          "--out",
                                          site.served.string(),
                                          "--sign-key",
                                          keys.privateKeyFile().string(),
                                          delta ? "--delta" : "--no-delta"};
    const auto start = std::chrono::steady_clock::now();
    const auto publish = ChildProcess::run(KELO_PUBLISH, {.arguments = arguments}, 3600000);
    std::printf("  kelo_publish %s: exit %d, %.1f s\n", delta ? "--delta" : "--no-delta",
                publish.exitCode.value_or(-1), secondsSince(start));
    if (publish.exitCode != 0) {
        std::fprintf(stderr, "%s", publish.standardError.c_str());
        return std::nullopt;
    }
    const fs::path nginxFolder = site.served / "nginx";
    NginxOptions options;
    options.root = site.served;
    options.httpConfig = "    log_format sent escape=none '$bytes_sent $request_uri';\n"
                         "    include \"" +
                         (nginxFolder / "kelo-update-maps.conf").string() + "\";\n";
    options.serverConfig = "        access_log \"" + site.log.string() + "\" sent;\n" +
                           "        include \"" +
                           (nginxFolder / "kelo-update-locations.conf").string() + "\";\n";
    site.nginx = std::make_unique<NginxServer>(options);
    return site;
}

//! \return how many files the base's list has the launcher fetch: its "+" entries but the last.
std::size_t fetchedFiles(const Site& site) {
    std::ifstream in(site.served / "OlineUpDate" / version / "bases" / installedVersion /
                     "mft_files.txt");
    std::size_t added = 0;
    for (std::string line; std::getline(in, line) && !line.starts_with('#');)
        added += line.starts_with("+ ") ? 1 : 0;
    return added > 0 ? added - 1 : 0;
}

struct LauncherRun {
    double seconds = 0;
    long peakGrowthKilobytes = 0;
    long bytesSent = 0;
};

//! Updates a fresh installation of \p oldRelease from \p site, from "确 定" to the notes shown.
std::optional<LauncherRun> runLauncher(const Site& site, const fs::path& oldRelease,
                                       const std::string& publicKey) {
    LauncherTestContext launcher;
    fs::copy(oldRelease, launcher.install.path(), fs::copy_options::recursive);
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
    const std::string release = site.nginx->baseUrl() + "/OlineUpDate/" + version + "/";
    dialog.setVersions({QString::fromStdString(installedVersion), QString::fromStdString(version)});
    dialog.setFileListUrl(
        QUrl(QString::fromStdString(release + "mft_files.txt?base=" + installedVersion)));
    const std::size_t before = loggedRequests(site.log).size();
    dialog.setReposUrl(QUrl(QString::fromStdString(release + "repos/")));
    // The notes are fetched while the question is on screen; they are in before "确 定".
    runEventLoop([] {}, [&] { return loggedRequests(site.log).size() > before; }, 60000);

    const std::size_t first = loggedRequests(site.log).size();
    const long rssBefore = ownStatusKilobytes("VmRSS");
    resetOwnPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    runEventLoop([&] { dialog.startUpdate(); }, [] { return false; }, 3600000);
    LauncherRun run{secondsSince(start), ownStatusKilobytes("VmHWM") - rssBefore, 0};
    // The list, its manifest and each file; nginx logs a request once its answer is out.
    std::vector<std::pair<std::string, long>> requests;
    waitUntil(
        [&] {
            requests = loggedRequests(site.log);
            return requests.size() >= first + 2 + fetchedFiles(site);
        },
        10000);
    for (std::size_t i = first; i < requests.size(); ++i)
        run.bytesSent += requests[i].second;
    std::printf("  launcher, %-11s %s, %.3f s, peak memory growth %ld KiB, %zu requests, "
                "%.3f MB sent\n",
                (site.name + ":").c_str(), shown ? "notes shown" : "FAILED", run.seconds,
                run.peakGrowthKilobytes, requests.size() - first,
                static_cast<double>(run.bytesSent) / megabyte);
    std::fflush(stdout);
    return shown ? std::optional(run) : std::nullopt;
}

struct Measured {
    std::vector<double> seconds;
    std::vector<double> bytes;
    long peakGrowthKilobytes = 0;
};

//! Runs the launcher against both sites in turn, each going first every other run.
bool measure(Site& patches, Site& whole, const fs::path& oldRelease, const std::string& key,
             int runs, Measured& withPatches, Measured& withWholeFiles) {
    for (int i = 0; i < runs; ++i) {
        for (int step = 0; step < 2; ++step) {
            const bool patchRoad = (i + step) % 2 == 0;
            const std::optional<LauncherRun> run =
                runLauncher(patchRoad ? patches : whole, oldRelease, key);
            if (!run)
                return false;
            Measured& into = patchRoad ? withPatches : withWholeFiles;
            into.seconds.push_back(run->seconds);
            into.bytes.push_back(static_cast<double>(run->bytesSent));
            into.peakGrowthKilobytes = std::max(into.peakGrowthKilobytes, run->peakGrowthKilobytes);
        }
    }
    return true;
}

std::string growth(const Measured& measured) {
    return "+" + formatted(static_cast<double>(measured.peakGrowthKilobytes) / 1024, 1,
                           " MiB peak growth");
}

//! One pair of releases, published with patches and with whole files only, and served.
struct Pair {
    std::optional<Site> patches;
    std::optional<Site> whole;
};

std::optional<Pair> publishPair(const fs::path& area, const std::string& name,
                                const fs::path& oldRelease, const fs::path& newRelease,
                                const SigningKeys& keys) {
    Pair pair{publishAndServe(area, name + "-delta", true, oldRelease, newRelease, keys),
              publishAndServe(area, name + "-whole", false, oldRelease, newRelease, keys)};
    if (!pair.patches || !pair.whole)
        return std::nullopt;
    return pair;
}

//! P6: the realistic pair.
bool measureRealisticPair(const fs::path& area, const SigningKeys& keys, int runs) {
    const fs::path oldRelease = area / "p6-old";
    const fs::path newRelease = area / "p6-new";
    for (const fs::path& release : {oldRelease, newRelease}) {
        copyInto(KELO_APPLIER, release, "mftapply.exe");
        copyInto(KELO_CRASH_REPORTER, release, "FaultSender.exe");
        copyInto(KELO_TRANSLATION, release / "translation", "Kelo_en.qm");
    }
    copyInto(KELO_LAUNCHER_OLD, oldRelease, "StartKelo.exe");
    copyInto(KELO_LAUNCHER_NEW, newRelease, "StartKelo.exe");
    copyInto(KELO_CLIENT_0182, oldRelease, "KeloTalk.exe");
    copyInto(KELO_CLIENT_0185, newRelease, "KeloTalk.exe");
    const DataFile data[] = {
        {"data/maps.pak", 16 * mebibyte, Kind::Mixed, 40, 128, 8192},
        {"data/lang/strings.txt", 400 * 1024, Kind::Text, 12, 40, 300},
        {"config/defaults.ini", 3 * 1024, Kind::Text, 1, 20, 0},
        {"data/voice.pak", 24 * mebibyte, Kind::Noise},
        {"data/skin.pak", 4 * mebibyte, Kind::Mixed},
    };
    unsigned seed = 1;
    for (const DataFile& file : data)
        writePair(file, seed++, oldRelease, newRelease);
    std::optional<Pair> pair = publishPair(area, "p6", oldRelease, newRelease, keys);
    if (!pair)
        return false;

    std::printf("P6 realistic pair: %zu changed files; %d runs, patches and whole files in turn\n",
                fetchedFiles(*pair->patches), runs);
    Measured patched, whole;
    if (!measure(*pair->patches, *pair->whole, oldRelease, keys.publicKeyPem(), runs, patched,
                 whole))
        return false;
    const double sent = median(patched.bytes), wholeSent = median(whole.bytes);
    BenchmarkRow bytes;
    bytes.measure = "P6 patch release on the wire (realistic pair)";
    bytes.kelo = formatted(sent / megabyte, 3, " MB sent");
    bytes.peer = formatted(wholeSent / megabyte, 3, " MB (whole files)");
    bytes.ratio = formatted(100 * sent / wholeSent, 1, "% of whole");
    bytes.memory = growth(patched);
    bytes.goal = "≤ 25% (moonshot ≤ 10%)";
    bytes.met = sent <= 0.25 * wholeSent;
    printBenchmarkRow(bytes);
    const double seconds = median(patched.seconds), wholeSeconds = median(whole.seconds);
    BenchmarkRow time;
    time.measure = "P6 patch release road on loopback";
    time.kelo = formatted(seconds, 3, " s");
    time.peer = formatted(wholeSeconds, 3, " s (whole files)");
    time.ratio = formatted(seconds / wholeSeconds, 2, "×");
    time.memory = growth(patched);
    time.goal = "no slower than whole files";
    time.met = seconds <= wholeSeconds;
    printBenchmarkRow(time);
    return true;
}

//! P6b: one large file patched.
bool measureLargeFile(const fs::path& area, const SigningKeys& keys, int runs, long mebibytes) {
    const fs::path oldRelease = area / "p6b-old";
    const fs::path newRelease = area / "p6b-new";
    copyInto(KELO_CLIENT_0182, oldRelease, "KeloTalk.exe");
    copyInto(KELO_CLIENT_0185, newRelease, "KeloTalk.exe");
    const DataFile large{"data/world.pak", mebibytes * mebibyte, Kind::Noise, 200, 48, 64 * 1024};
    writePair(large, 99, oldRelease, newRelease);
    std::optional<Pair> pair = publishPair(area, "p6b", oldRelease, newRelease, keys);
    if (!pair)
        return false;

    std::printf("P6b %ld MiB file, 200 edits of 48 bytes and 64 KiB inserted; %d runs, patch and "
                "whole file in turn\n",
                mebibytes, runs);
    Measured patched, whole;
    if (!measure(*pair->patches, *pair->whole, oldRelease, keys.publicKeyPem(), runs, patched,
                 whole))
        return false;
    const double seconds = median(patched.seconds), wholeSeconds = median(whole.seconds);
    const double growthMegabytes = static_cast<double>(patched.peakGrowthKilobytes) * 1024 / 1e6;
    const std::string name = "P6b patch of a " + std::to_string(mebibytes) + " MiB file";
    BenchmarkRow memory;
    memory.measure = name + ", memory";
    memory.kelo = formatted(median(patched.bytes) / megabyte, 2, " MB sent");
    memory.peer = formatted(median(whole.bytes) / megabyte, 1, " MB sent (whole file)");
    memory.ratio = "—";
    memory.memory = growth(patched) + " (" + formatted(growthMegabytes, 1, " MB") + ")";
    memory.goal = "≤ +150 MB";
    memory.met = growthMegabytes <= 150;
    printBenchmarkRow(memory);
    BenchmarkRow time;
    time.measure = name + ", road on loopback";
    time.kelo = formatted(seconds, 3, " s");
    time.peer = formatted(wholeSeconds, 3, " s (whole file)");
    time.ratio = formatted(seconds / wholeSeconds, 2, "×");
    time.memory = "whole file: " + growth(whole);
    time.goal = "no slower than the whole file";
    time.met = seconds <= wholeSeconds;
    printBenchmarkRow(time);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const long largeMebibytes = argc > 2 ? std::atol(argv[2]) : 200;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TempFolder area("kelo-patch-bench");
    writeFile(area.path() / "notes.txt", "修复了若干问题\n");
    const SigningKeys keys(area.path() / "keys");
    return measureRealisticPair(area.path(), keys, runs) &&
                   measureLargeFile(area.path(), keys, runs, largeMebibytes)
               ? 0
               : 1;
}
