// A program that tests start and watch. It reads what to do from its environment,
// because the starts under test pass no arguments:
//   KELO_CHILD_REPORT=file  write cwd, argv[0], open fds, session, pid
//   KELO_CHILD_MARK=name    take that running mark; KELO_CHILD_READY=file then
//                           receives "held" or "busy"
//   KELO_CHILD_SLEEP_MS=n   stay alive n ms before ending (default: end at once)
#include "kelo/platform/RunningMark.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void writeReport(const std::string& path, const char* argv0) {
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == std::to_string(own))
                continue;
            fds += (fds.empty() ? "" : ",") + name;
        }
        ::closedir(dir);
    }
    char cwd[4096] = {};
    const char* folder = ::getcwd(cwd, sizeof cwd);
    std::ofstream report(path + ".part");
    report << "cwd=" << (folder != nullptr ? folder : "") << "\n"
           << "argv0=" << argv0 << "\n"
           << "fds=" << fds << "\n"
           << "session=" << ::getsid(0) << "\n"
           << "pid=" << ::getpid() << "\n";
    report.close();
    std::rename((path + ".part").c_str(), path.c_str()); // readers never see half a report
}

} // namespace

int main(int, char** argv) {
    if (const std::string report = environment("KELO_CHILD_REPORT"); !report.empty())
        writeReport(report, argv[0]);

    std::unique_ptr<kelo::platform::RunningMark> mark;
    if (const std::string name = environment("KELO_CHILD_MARK"); !name.empty()) {
        mark = kelo::platform::RunningMark::acquire(name);
        std::ofstream(environment("KELO_CHILD_READY")) << (mark ? "held" : "busy");
    }

    const int sleepMs = std::atoi(environment("KELO_CHILD_SLEEP_MS").c_str());
    if (sleepMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    return 0;
}
