// kelo_crash_processor: signs the collector's stored dumps, or prunes old reports.
#include "ProcessorOptions.h"
#include "Pruner.h"
#include "ReportProcessor.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

std::atomic<bool> g_stopping{false};

void requestStop(int) {
    g_stopping = true;
}

void sleepUnlessStopping(std::chrono::seconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!g_stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs until stopped (or, with --once, until no report waits). A database that goes away
// is waited for; nothing a dump does ends this loop.
int run(const kelo::collector::ProcessorOptions& options) {
    using namespace kelo::collector;
    while (!g_stopping) {
        try {
            PgConnection database(options.conninfo);
            ReportProcessor processor(database, options.settings);
            while (!g_stopping) {
                if (!processor.processOne()) {
                    if (options.once) {
                        return 0;
                    }
                    sleepUnlessStopping(std::chrono::seconds(options.pollSeconds));
                }
            }
        } catch (const PgError& error) {
            std::cerr << "kelo_crash_processor: " << error.what() << "\n";
            if (options.once) {
                return 1;
            }
            sleepUnlessStopping(std::chrono::seconds(options.pollSeconds));
        }
    }
    return 0;
}

int prune(const kelo::collector::ProcessorOptions& options) {
    using namespace kelo::collector;
    try {
        PgConnection database(options.conninfo);
        const PruneCounts counts =
            pruneOlderThan(database, options.settings.dumpStore, options.days);
        std::cout << "pruned " << counts.reports << " reports and " << counts.dumps
                  << " dumps older than " << options.days << " days\n";
        return 0;
    } catch (const PgError& error) {
        std::cerr << "kelo_crash_processor: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace kelo::collector;
    std::string error;
    const auto options =
        parseProcessorOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "kelo_crash_processor: " << error << "\n" << kProcessorUsage;
        return 2;
    }
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // A dump program that dies leaves the pipe closed; that is no reason to end.
    signal(SIGPIPE, SIG_IGN);
    return options->command == ProcessorOptions::Command::Run ? run(*options) : prune(*options);
}
