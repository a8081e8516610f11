// Sends one large dump to PHP behind nginx on loopback and, alternately, the same fields and
// file through `curl -F`; prints each run (time, the sender's peak memory growth, the status
// messages posted) and, for scripts/bench.sh, one row with the medians. Not a test: run it
// by hand or through scripts/bench.sh,
//   crash_upload_benchmark [runs] [megabytes]   (defaults 5, 200)
#include "CHttpUploadProc.h"
#include "CrashReportServer.h"
#include "UploadStatus.h"

#include "kelo/test/Benchmark.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <atomic>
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

const std::string account = "bench-account";
const std::string description = "benchmark upload";
const std::string consoleLog = "console line 1\nconsole line 2\n";

class CountingTarget : public kelo::crash::PostTarget {
public:
    void post(std::uint32_t, std::int32_t code, std::int32_t) override {
        ++total;
        if (code == kelo::crash::UPLOAD_S_PROGRESS) {
            ++progress;
        }
        // When the first body byte is handed over and when the last one is.
        if (code == kelo::crash::UPLOAD_S_SEND_FILE)
            sending = secondsSince(start);
        if (code == kelo::crash::UPLOAD_S_WAIT_RESPONSE)
            sent = secondsSince(start);
        last = code;
    }
    std::atomic<int> total{0};
    std::atomic<int> progress{0};
    std::atomic<std::int32_t> last{0};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<double> sending{0};
    std::atomic<double> sent{0};
};

//! One upload: its time and the growth of the sender's peak memory.
struct Upload {
    double seconds = 0;
    long peakGrowthKilobytes = 0;
};

//! Sends the dump as the crash reporter does. \return the upload, or nothing when it failed.
std::optional<Upload> runSender(const NginxServer& server, const fs::path& dump) {
    auto target = std::make_shared<CountingTarget>();
    auto upload = kelo::crash::CHttpUploadProc::Create(
        {}, {"127.0.0.1", static_cast<std::uint16_t>(server.port())});
    upload->m_hNotifyWnd = target;
    upload->m_nNotifyMsg = kelo::crash::WM_UPLOAD_STATUS;
    upload->m_szDumpPath = dump.string();
    upload->m_bHasDump = true;
    upload->m_szAccount = account;
    upload->m_szDescription = description;
    upload->m_szConsoleLog = consoleLog;

    const long rssBefore = ownStatusKilobytes("VmRSS");
    resetOwnPeakMemory();
    const double cpuBefore = ownCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    target->start = start;
    const int result = upload->RunUpload();
    const Upload done{secondsSince(start), ownStatusKilobytes("VmHWM") - rssBefore};
    std::printf("  sender: result %d, last status %s, %.3f s (body from %.3f s to %.3f s; %.3f s "
                "of CPU), peak memory growth %ld KiB, %d status messages (%d of them progress)\n",
                result, kelo::crash::CHttpUploadProc::StatusText(target->last).c_str(),
                done.seconds, target->sending.load(), target->sent.load(),
                ownCpuSeconds() - cpuBefore, done.peakGrowthKilobytes, target->total.load(),
                target->progress.load());
    return result == 1 ? std::optional<Upload>(done) : std::nullopt;
}

//! Sends the same fields and file through curl's own multipart upload.
//! \return the seconds it took, or nothing when curl failed.
std::optional<double> runCurl(const NginxServer& server, const fs::path& dump) {
    const std::string name = dump.filename().string();
    const auto start = std::chrono::steady_clock::now();
    const auto curl = ChildProcess::run(
        "curl",
        {.arguments = {"-s", "--fail", "-o", "/dev/null", "-w",
                       "%{time_pretransfer} %{time_starttransfer}", "-H", "Expect:", "-F",
                       "passport=" + account, "-F", "crashDesc=" + description, "-F",
                       "console_log=" + consoleLog, "-F", "crash_dump_file0=" + name, "-F",
                       "crash_dump_file0=@" + dump.string() + ";type=application/octet-stream",
                       "http://" + server.hostPort() + "/crash_reporter/reporter.php"}},
        600000);
    const double seconds = secondsSince(start);
    std::printf("  curl -F: exit %d, %.3f s (body from / answer at: %s s)\n",
                curl.exitCode.value_or(-1), seconds, curl.standardOutput.c_str());
    return curl.exitCode == 0 ? std::optional<double>(seconds) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 200;
    TempFolder area("kelo-crash-bench");
    const auto dump = area.path() / "dump.dat";
    {
        std::ofstream out(dump, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 31 % 251);
        }
        for (long i = 0; i < megabytes; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    kelo::crash::test::CrashReportServer crashServer(area.path());
    const NginxServer& server = crashServer.nginx();
    std::printf("dump %ld MiB to %s; %d runs each, sender and curl -F alternately\n", megabytes,
                server.hostPort().c_str(), runs);

    TransferRuns times;
    for (int run = 0; run < runs; ++run) {
        // Each goes first every other run, so that neither always finds the caches warmer.
        std::optional<Upload> sender;
        std::optional<double> curl;
        if (run % 2 == 0) {
            sender = runSender(server, dump);
            curl = runCurl(server, dump);
        } else {
            curl = runCurl(server, dump);
            sender = runSender(server, dump);
        }
        // The server keeps every report; these would fill the disk.
        for (const fs::path& report : crashServer.reports()) {
            fs::remove_all(report);
        }
        if (!sender || !curl) {
            return 1;
        }
        times.keloSeconds.push_back(sender->seconds);
        times.peerSeconds.push_back(*curl);
        times.peakGrowthKilobytes =
            std::max(times.peakGrowthKilobytes, sender->peakGrowthKilobytes);
    }
    printTransferRow("P4 crash upload of " + std::to_string(megabytes) + " MiB", "curl -F",
                     static_cast<double>(megabytes), times, 0.95, 4);
    return 0;
}
