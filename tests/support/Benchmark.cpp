/*
 * Helpers for benchmark tests. They take medians of timings, measure elapsed time, and read the
 * process's own memory, CPU time and load from /proc and getrusage. Each result row is printed as
 * one '|'-separated line starting with BENCH. printTransferRow ties these together: it takes the
 * medians of both sets of runs and compares the ratio of the peer's time to Kelo's, along with the
 * peak memory growth, against the goal.
 */
#include "kelo/test/Benchmark.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kelo::test {

// Takes the vector by value, so sorting leaves the caller's order alone; empty input gives 0.
// Example: {3,1,2,4} sorts to 1,2,3,4, middle is 2, and the result is (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Matches the field name plus a colon at the start of a line; stol skips leading blanks and stops
// at the unit. Returns -1 when the field or the file is absent.
long ownStatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

void resetOwnPeakMemory() {
    // "5" resets the peak resident size (proc(5), clear_refs).
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The first number in /proc/loadavg is the last minute's load; -1 remains if it cannot be read.
double loadAverage() {
    std::ifstream loads("/proc/loadavg");
    double lastMinute = -1;
    loads >> lastMinute;
    return lastMinute;
}

// A '|' inside any field becomes '/', so every row keeps the same number of separators.
void printBenchmarkRow(const BenchmarkRow& row) {
    std::string line = "BENCH";
    for (std::string field : {row.measure, row.kelo, row.peer, row.ratio, row.memory, row.goal,
                              std::string(row.met ? "met" : "NOT met")}) {
        std::replace(field.begin(), field.end(), '|', '/');
        line += '|' + field;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Example: formatted(1.23456, 3, " s") gives "1.235 s".
std::string formatted(double value, int digits, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text + unit;
}

void printTransferRow(const std::string& measure, const std::string& peer, double mebibytes,
                      const TransferRuns& runs, double share, double growthLimitMiB) {
    const double kelo = median(runs.keloSeconds);
    const double other = median(runs.peerSeconds);
    // Above 1 means Kelo was faster. Example: peer 2.0 s and Kelo 1.6 s give 1.25, printed as
    // "125% of", which meets a share of 1.0 if growth is within the limit.
    const double ofPeer = other / kelo;
    // Kilobytes to MiB, for comparison with the limit.
    const double growthMiB = static_cast<double>(runs.peakGrowthKilobytes) / 1024;
    BenchmarkRow row;
    row.measure = measure;
    row.met = ofPeer >= share && growthMiB <= growthLimitMiB;
    // Appended piece by piece: GCC 12 warns wrongly about a text literal + std::string.
    row.kelo.append(formatted(kelo, 3, " s")).append(" (");
    row.kelo.append(formatted(mebibytes / kelo, 1, " MiB/s")).append(")");
    row.peer.append(formatted(other, 3, " s")).append(" (").append(peer).append(")");
    row.ratio.append(formatted(ofPeer * 100, 0, "% of ")).append(peer);
    row.memory.append("+").append(formatted(growthMiB, 1, " MiB peak growth"));
    row.goal.append("≥ ").append(formatted(share * 100, 0, "%")).append(", ≤ +");
    row.goal.append(formatted(growthLimitMiB, 0, " MiB"));
    printBenchmarkRow(row);
}

} // namespace kelo::test
