// Sends one large dump to PHP behind nginx on loopback and reports the time, the peak
// memory of this process and the status messages posted. Not a test: run it by hand,
//   upload_benchmark [megabytes]   (default 200)
#include "CHttpUploadProc.h"
#include "CrashReportServer.h"
#include "UploadStatus.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

class CountingTarget : public kelo::crash::PostTarget {
public:
    void post(std::uint32_t, std::int32_t code, std::int32_t) override {
        ++total;
        if (code == kelo::crash::UPLOAD_S_PROGRESS) {
            ++progress;
        }
        last = code;
    }
    std::atomic<int> total{0};
    std::atomic<int> progress{0};
    std::atomic<std::int32_t> last{0};
};

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::stol(argv[1]) : 200;
    kelo::test::TempFolder area("kelo-crash-bench");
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
    const kelo::test::NginxServer& server = crashServer.nginx();

    const long before = peakKilobytes();
    auto target = std::make_shared<CountingTarget>();
    auto upload = kelo::crash::CHttpUploadProc::Create(
        {}, {"127.0.0.1", static_cast<std::uint16_t>(server.port())});
    upload->m_hNotifyWnd = target;
    upload->m_nNotifyMsg = kelo::crash::WM_UPLOAD_STATUS;
    upload->m_szDumpPath = dump.string();
    upload->m_bHasDump = true;
    const auto start = std::chrono::steady_clock::now();
    const int result = upload->RunUpload();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("dump %ld MiB: result %d, last status %s, %.2f s (%.0f MiB/s)\n", megabytes, result,
                kelo::crash::CHttpUploadProc::StatusText(target->last).c_str(), seconds,
                static_cast<double>(megabytes) / seconds);
    std::printf("status messages: %d in all, %d of them progress\n", target->total.load(),
                target->progress.load());
    std::printf("peak memory of the sender: %ld KiB before the upload, %ld KiB after\n", before,
                peakKilobytes());

    // The same file through curl's own multipart upload, for comparison.
    const auto curlStart = std::chrono::steady_clock::now();
    const auto curl = kelo::test::ChildProcess::run(
        "curl",
        {.arguments = {"-s", "-o", "/dev/null", "-H", "Expect:", "-F",
                       "crash_dump_file0=@" + dump.string(),
                       "http://" + server.hostPort() + "/crash_reporter/reporter.php"}},
        600000);
    const double curlSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - curlStart).count();
    std::printf("curl -F on the same server: exit %d, %.2f s\n", curl.exitCode.value_or(-1),
                curlSeconds);
    return result == 1 ? 0 : 1;
}
