// Applies an update of 2,000 files of 4 KiB and one of 200 MiB with the applier, then copies
// the same tree with `cp -a` followed by `sync -f`, and prints both times and the applier's
// flushes. Not a test: run it by hand,
//   applier_apply_benchmark [megabytes]   (default 200)
// Both sides pay for writing the new tree to disk once: the staged files are left unflushed,
// as a download leaves them, and the copy's source is flushed before the copy starts.
#include "ApplierDoubles.h"
#include "UpdateApplier.h"

#include "kelo/platform/FileOperations.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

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

    std::map<std::string, std::pair<int, double>> kinds;
    std::chrono::steady_clock::time_point recorded;

private:
    static FileOperations& real() { return FileOperations::system(); }
    bool timed(const std::string& kind, const std::function<bool()>& operation) {
        const auto start = std::chrono::steady_clock::now();
        const bool done = operation();
        auto& [count, seconds] = kinds[kind];
        ++count;
        seconds += Seconds(std::chrono::steady_clock::now() - start).count();
        if (kind == "store")
            recorded = std::chrono::steady_clock::now();
        return done;
    }
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200;
    kelo::test::TempFolder area("kelo-apply-benchmark");
    ::setenv("XDG_CONFIG_HOME", (area.path() / "config").c_str(), 1);
    kelo::test::writeFile(area.path() / "config/Orvent/Kelo.conf",
                          "[version]\ncurrent_version=\"0,9,0,0182\"\n");

    // The installation holds the old release; staging (inside it) the new one.
    const fs::path install = area.path() / "install";
    writeRelease(install, 'o', megabytes);
    // The same new tree for cp -a, on the same filesystem.
    writeRelease(area.path() / "copy-source", 'n', megabytes);
    fs::create_directories(area.path() / "copy-target");
    run("sync");
    const std::string list = writeRelease(install / "mftapply", 'n', megabytes);
    kelo::test::writeFile(install / "mftapply/mft_files.txt", list + "+ last 0\n#0,9,0,0190\n");

    kelo::applier::test::ScriptedProcessList processes;
    kelo::applier::test::InstantClock clock;
    TimedFileOperations files;
    kelo::applier::UpdateApplier applier(
        {install.string() + "/", processes, clock, files,
         [](const std::string& text) { std::fprintf(stderr, "notice: %s\n", text.c_str()); },
         [](const std::string&) { return true; }});
    auto start = std::chrono::steady_clock::now();
    applier.run();
    const double kelo = Seconds(std::chrono::steady_clock::now() - start).count();
    const double inPlace = Seconds(files.recorded - start).count();
    if (fs::exists(install / "mftapply")) {
        std::fprintf(stderr, "the update was not applied\n");
        return 1;
    }

    run("sync");
    start = std::chrono::steady_clock::now();
    run("cp -a '" + (area.path() / "copy-source").string() + "/.' '" +
        (area.path() / "copy-target").string() + "/' && sync -f '" +
        (area.path() / "copy-target").string() + "'");
    const double copy = Seconds(std::chrono::steady_clock::now() - start).count();

    std::printf("%d x 4 KiB + 1 x %ld MiB\n", kSmallFiles, megabytes);
    std::printf("Kelo applier:      %.3f s (new release in place and recorded after %.3f s, then "
                "the old files are deleted)\n",
                kelo, inPlace);
    double inOperations = 0;
    for (const auto& [kind, tally] : files.kinds) {
        std::printf("  %-16s %5d x  %.3f s\n", kind.c_str(), tally.first, tally.second);
        inOperations += tally.second;
    }
    std::printf("  %-16s         %.3f s\n", "reading, checks", kelo - inOperations);
    std::printf("cp -a + sync -f:   %.3f s\n", copy);
    std::printf("ratio:             %.2f (in place and recorded: %.2f)\n", kelo / copy,
                inPlace / copy);
    return 0;
}
