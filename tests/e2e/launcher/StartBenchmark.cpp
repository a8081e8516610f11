// Times the launcher's up-to-date start: StartKelo.exe started → KeloTalk.exe started, on a
// virtual display, against nginx on the update port the build has fixed. Beside it, the
// same road for a bare Qt Widgets program (kelo_bare_qt_start: QApplication, one libcurl GET
// of the same answer, KeloTalk.exe started). The two run alternately; the end of each run is
// the moment the client records its start. Not a test: scripts/bench.sh runs it,
//   launcher_start_benchmark [runs]   (default 5)
#include "kelo/test/Benchmark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/XvfbDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kelo::test;

namespace {

const std::string installedVersion = "0,9,0,0182";

std::string versionPath() {
    return "/auto_update_new.php?action=auto&ver=" + installedVersion;
}

//! One start: the seconds until the client recorded its start, and the starter's peak memory.
struct Start {
    double seconds = 0;
    long peakKilobytes = 0;
};

//! Starts `program` in `install` and waits for KeloTalk.exe to record its start.
//! \return The start, or nothing when the client did not start within 30 s.
std::optional<Start> timeStart(TempInstallFolder& install, const std::string& program,
                               std::vector<std::string> arguments) {
    fs::remove(install.file("KeloTalk.starts"));
    const auto begin = std::chrono::steady_clock::now();
    ChildProcess starter(install.file(program), install.processOptions(std::move(arguments)));
    // A fine poll: the whole road takes a few tenths of a second.
    while (!install.exists("KeloTalk.starts")) {
        if (secondsSince(begin) > 30)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Start start{secondsSince(begin), 0};
    if (starter.waitForExit(30000) != 0) {
        std::fprintf(stderr, "%s did not end well:\n%s\n", program.c_str(),
                     starter.standardError().c_str());
        return std::nullopt;
    }
    start.peakKilobytes = starter.peakKilobytes().value_or(0);
    // The next start must find no client running.
    install.killPrograms();
    return start;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    XvfbDisplay display;
    TempInstallFolder install;
    install.copyProgram("StartKelo.exe");
    install.copyProgram("KeloTalk.exe");
    install.copyProgram("kelo_bare_qt_start");
    install.setDisplay(display.display());

    TempFolder served("kelo-start-bench");
    NginxOptions options;
    options.root = served.path();
    options.port = builtInPort("KELO_UPDATE_HOST");
    const std::string base = "http://" + std::string(std::getenv("KELO_UPDATE_HOST")) +
                             "/OlineUpDate/" + installedVersion;
    options.serverConfig = "location = /auto_update_new.php { default_type text/plain; "
                           "return 200 \"" +
                           installedVersion + "#" + base + "/mft_files.txt#" + base +
                           "/repos/\"; }";
    NginxServer nginx(options);
    const std::string url = nginx.baseUrl() + versionPath();

    std::vector<double> kelo;
    std::vector<double> bare;
    long keloPeak = 0;
    // One start each beforehand, so that both find the files and the store warm.
    for (int run = -1; run < runs; ++run) {
        const auto launcher = timeStart(install, "StartKelo.exe", {});
        const auto baseline = timeStart(install, "kelo_bare_qt_start", {url});
        if (!launcher || !baseline) {
            std::fprintf(stderr, "the client was not started\n");
            return 1;
        }
        std::printf("run %d: StartKelo.exe %.3f s (peak %ld KiB), bare Qt start %.3f s "
                    "(peak %ld KiB)\n",
                    run, launcher->seconds, launcher->peakKilobytes, baseline->seconds,
                    baseline->peakKilobytes);
        if (run < 0)
            continue;
        kelo.push_back(launcher->seconds);
        bare.push_back(baseline->seconds);
        keloPeak = std::max(keloPeak, launcher->peakKilobytes);
    }
    const auto requests = nginx.requestedPaths();
    std::printf("version requests answered: %zu\n", requests.size());

    const double keloSeconds = median(kelo);
    const double bareSeconds = median(bare);
    const double ratio = keloSeconds / bareSeconds;
    printBenchmarkRow({.measure = "P1 up-to-date start → client started",
                       .kelo = formatted(keloSeconds, 3, " s"),
                       .peer = formatted(bareSeconds, 3, " s") + " (bare Qt + GET)",
                       .ratio = formatted(ratio, 2, "×"),
                       .memory = formatted(keloPeak / 1024.0, 1, " MiB peak"),
                       .goal = "≤ 1.2×",
                       .met = ratio <= 1.2});
    return 0;
}
