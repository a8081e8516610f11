#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kelo::test {

//! \return The median of `values` (the mean of the middle two for an even count), 0 for none.
double median(std::vector<double> values);

//! \return The seconds since `start`.
double secondsSince(std::chrono::steady_clock::time_point start);

//! \return A field of this process's /proc/self/status ("VmHWM", "VmRSS") in KiB, -1 when
//! missing.
long ownStatusKilobytes(const std::string& field);

//! Lets this process's VmHWM start again from its present resident size.
void resetOwnPeakMemory();

//! \return The processor time (user and system) this process has used so far, in seconds.
double ownCpuSeconds();

//! \return The system's load average over the last minute, -1 when unknown.
double loadAverage();

//! One row of the benchmark table that scripts/bench.sh prints.
struct BenchmarkRow {
    std::string measure; //!< what was measured, e.g. "P2 download 1 × 500 MiB"
    std::string kelo;    //!< Kelo's median, with its unit
    std::string peer;    //!< the peer's median, with its unit
    std::string ratio;   //!< how Kelo compares, in the goal's terms
    std::string memory;  //!< Kelo's peak memory (or its growth)
    std::string goal;    //!< the goal, in words
    bool met = false;    //!< whether the medians meet the goal
};

//! Prints `row` on standard output as one line that scripts/bench.sh collects:
//! "BENCH|measure|kelo|peer|ratio|memory|goal|met" ('|' inside the fields becomes '/').
void printBenchmarkRow(const BenchmarkRow& row);

//! \return `value` with `digits` decimals and then `unit`, e.g. formatted(0.1234, 2, " s").
std::string formatted(double value, int digits, const std::string& unit);

//! The times of Kelo and of its peer, one per run, and Kelo's largest peak memory growth.
struct TransferRuns {
    std::vector<double> keloSeconds;
    std::vector<double> peerSeconds;
    long peakGrowthKilobytes = 0;
};

//! Prints the row of a transfer of `mebibytes` that Kelo and `peer` (e.g. "curl -F") each made
//! in `runs`: the medians with their throughput, Kelo's share of the peer's throughput and its
//! peak memory growth; met when the share is at least `share` and the growth at most
//! `growthLimitMiB`.
void printTransferRow(const std::string& measure, const std::string& peer, double mebibytes,
                      const TransferRuns& runs, double share, double growthLimitMiB);

} // namespace kelo::test
