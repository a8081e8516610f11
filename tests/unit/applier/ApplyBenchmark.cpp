// Applies an update of 2,000 files of 4 KiB and one of 200 MiB with the applier and,
// alternately, copies the same tree with `cp -a` followed by `sync -f`; prints each run (the
// applier's time until it restarts the launcher, its whole time with deleting the old files,
// its file operations by kind) and, for scripts/bench.sh, one row with the medians. Not a
// test: run it by hand or through scripts/bench.sh,
//   applier_apply_benchmark [runs] [megabytes]   (defaults 5, 200)
// Both sides pay for writing the new tree to disk once: the staged files are left unflushed,
// as a download leaves them, and the copy's source is flushed before the copy starts.
#include "ApplierDoubles.h"
#include "UpdateApplier.h"

#include "kelo/platform/FileOperations.h"

#include "kelo/test/Benchmark.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallBytes = 4096;

// The update's files below \p folder, with \p mark in each; \return the file list's lines.
std::string writeRelease(const fs::path& folder, char mark, long megabytes) {
    std::string list;
    for (int i = 0; i < kSmallFiles; ++i) {
        const std::string path = "data/" + std::to_string(i % 20) + "/file" + std::to_string(i);
        kelo::test::writeFile(folder / path, std::string(kSmallBytes, mark));
        list += "+ " + path + " 4096\n";
    }
    kelo::test::writeFile(folder / "big.pak",
                          std::string(static_cast<std::size_t>(megabytes) << 20, mark));
    return list + "+ big.pak " + std::to_string(megabytes << 20) + "\n";
}

// The real file operations, with the time each kind took and how often it ran.
class TimedFileOperations : public kelo::platform::FileOperations {
public:
    bool writeNewFile(const std::string& path, const std::string& content) override {
        return timed("write", [&] { return real().writeNewFile(path, content); });
    }
    bool rename(const std::string& from, const std::string& to) override {
        return timed("rename", [&] { return real().rename(from, to); });
    }
    bool deleteFile(const std::string& path) override {
        return timed("delete", [&] { return real().deleteFile(path); });
    }
    bool deleteTree(const std::string& path) override {
        return timed("delete staging", [&] { return real().deleteTree(path); });
    }
    bool flushFile(const std::string& path) override {
        return timed("flush", [&] { return real().flushFile(path); });
    }
    bool flushFolder(const std::string& path) override {
        return timed("flush", [&] { return real().flushFolder(path); });
    }
    bool flushFileSystem(const std::string& path) override {
        return timed("flush", [&] { return real().flushFileSystem(path); });
    }
    bool copyPermissions(const std::string& from, const std::string& to) override {
        return timed("rights", [&] { return real().copyPermissions(from, to); });
    }
    bool allowRunning(const std::string& path) override {
        return timed("rights", [&] { return real().allowRunning(path); });
    }
    bool writeInstalledVersion(const std::string& version) override {
        return timed("store", [&] { return real().writeInstalledVersion(version); });
    }
    bool writeUpdateSequence(std::uint64_t sequence) override {
        return timed("store", [&] { return real().writeUpdateSequence(sequence); });
    }

    std::map<std::string, std::pair<int, double>> kinds;

private:
    static FileOperations& real() { return FileOperations::system(); }
    bool timed(const std::string& kind, const std::function<bool()>& operation) {
        const auto start = std::chrono::steady_clock::now();
        const bool done = operation();
        auto& [count, seconds] = kinds[kind];
        ++count;
        seconds += Seconds(std::chrono::steady_clock::now() - start).count();
        return done;
    }
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

//! One apply: until the launcher is restarted, and the whole run with the clean-up.
struct Apply {
    double untilRestart = 0;
    double whole = 0;
    long peakGrowthKilobytes = 0;
};

//! Applies the new release staged in \p install over its old one. \return the apply, or
//! nothing when it failed.
std::optional<Apply> runApplier(const fs::path& install) {
    kelo::applier::test::ScriptedProcessList processes;
    kelo::applier::test::InstantClock clock;
    TimedFileOperations files;
    std::chrono::steady_clock::time_point restarted;
    kelo::applier::UpdateApplier applier(
        {install.string() + "/",
         processes,
         clock,
         files,
         [](const std::string& text) { std::fprintf(stderr, "notice: %s\n", text.c_str()); },
         [&](const std::string&) {
             restarted = std::chrono::steady_clock::now();
             return true;
         },
         {},
         (install / "mftapply.exe").string()});
    const long rssBefore = kelo::test::ownStatusKilobytes("VmRSS");
    kelo::test::resetOwnPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    applier.run();
    const Apply done{Seconds(restarted - start).count(), kelo::test::secondsSince(start),
                     kelo::test::ownStatusKilobytes("VmHWM") - rssBefore};
    if (fs::exists(install / "mftapply") || restarted < start) {
        std::fprintf(stderr, "the update was not applied\n");
        return std::nullopt;
    }
    std::printf("  applier: %.3f s until the launcher is restarted, %.3f s with deleting the "
                "old files, peak memory growth %ld KiB\n",
                done.untilRestart, done.whole, done.peakGrowthKilobytes);
    double inOperations = 0;
    for (const auto& [kind, tally] : files.kinds) {
        std::printf("    %-16s %5d x  %.3f s\n", kind.c_str(), tally.first, tally.second);
        inOperations += tally.second;
    }
    std::printf("    %-16s         %.3f s\n", "reading, checks", done.whole - inOperations);
    return done;
}

//! Copies \p from into the empty folder \p to and flushes it. \return the seconds it took.
double runCopy(const fs::path& from, const fs::path& to) {
    const auto start = std::chrono::steady_clock::now();
    run("cp -a '" + from.string() + "/.' '" + to.string() + "/' && sync -f '" + to.string() + "'");
    const double seconds = kelo::test::secondsSince(start);
    std::printf("  cp -a + sync -f: %.3f s\n", seconds);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long megabytes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 200;
    kelo::test::TempFolder area("kelo-apply-benchmark");
    ::setenv("XDG_CONFIG_HOME", (area.path() / "config").c_str(), 1);
    std::printf("%d x 4 KiB + 1 x %ld MiB; %d runs each, applier and cp -a alternately\n",
                kSmallFiles, megabytes, runs);

    std::vector<double> applierSeconds;
    std::vector<double> wholeSeconds;
    std::vector<double> copySeconds;
    long peakGrowth = 0;
    for (int round = 0; round < runs; ++round) {
        fs::remove_all(area.path() / "install");
        fs::remove_all(area.path() / "copy-target");
        kelo::test::writeFile(area.path() / "config/Orvent/Kelo.conf",
                              "[version]\ncurrent_version=\"0,9,0,0182\"\n");
        // The installation holds the old release; staging (inside it) the new one. The same
        // new tree for cp -a lies on the same filesystem.
        const fs::path install = area.path() / "install";
        writeRelease(install, 'o', megabytes);
        if (round == 0)
            writeRelease(area.path() / "copy-source", 'n', megabytes);
        fs::create_directories(area.path() / "copy-target");
        run("sync");
        const auto copy = [&] {
            return runCopy(area.path() / "copy-source", area.path() / "copy-target");
        };
        // Each goes first every other run, so that neither always finds the disk calmer. The
        // staged files are written just before the apply: the copy's flush of the whole
        // filesystem would write them too.
        double copySecondsNow = round % 2 == 1 ? copy() : 0;
        const std::string list = writeRelease(install / "mftapply", 'n', megabytes);
        kelo::test::writeFile(install / "mftapply/mft_files.txt", list + "+ last 0\n#0,9,0,0190\n");
        const std::optional<Apply> apply = runApplier(install);
        if (round % 2 == 0) {
            run("sync");
            copySecondsNow = copy();
        }
        if (!apply)
            return 1;
        applierSeconds.push_back(apply->untilRestart);
        wholeSeconds.push_back(apply->whole);
        copySeconds.push_back(copySecondsNow);
        peakGrowth = std::max(peakGrowth, apply->peakGrowthKilobytes);
    }
    const double applierMedian = kelo::test::median(applierSeconds);
    const double copyMedian = kelo::test::median(copySeconds);
    const double ratio = applierMedian / copyMedian;
    kelo::test::printBenchmarkRow(
        {.measure = "P3 apply 2,000 × 4 KiB + " + std::to_string(megabytes) + " MiB",
         .kelo = kelo::test::formatted(applierMedian, 3, " s") + " to the restart (" +
                 kelo::test::formatted(kelo::test::median(wholeSeconds), 3, " s") +
                 " with deleting the old files)",
         .peer = kelo::test::formatted(copyMedian, 3, " s") + " (cp -a + sync -f)",
         .ratio = kelo::test::formatted(ratio, 2, "×"),
         .memory = "+" + kelo::test::formatted(static_cast<double>(peakGrowth) / 1024, 1,
                                               " MiB peak growth"),
         .goal = "≤ 1.5×",
         .met = ratio <= 1.5});
    return 0;
}
