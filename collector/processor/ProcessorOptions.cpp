/*
 * Parses the processor's command line into options, or returns nullopt with error set. The first
 * word picks run or prune, and the rest are read as option and value pairs. Each option is
 * accepted only by the command that uses it. A numeric option whose value is not a positive
 * integer falls to the error branch, as an unknown name does.
 */
#include "ProcessorOptions.h"

#include <charconv>

namespace kelo::collector {

const char* const kProcessorUsage =
    "usage: kelo_crash_processor run --db CONNINFO --dumps DIR --signature PROGRAM\n"
    "           [--symbols DIR] [--once] [--poll-seconds N] [--time-limit-seconds N]\n"
    "           [--memory-limit-mib N] [--attempts N] [--retry-seconds N]\n"
    "       kelo_crash_processor prune --db CONNINFO --dumps DIR --days N\n";

namespace {

// Accepts only a whole decimal number above zero: "5" passes, while "0", "-3", "5s" and an empty
// text do not.
bool positive(const std::string& text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

} // namespace

std::optional<ProcessorOptions> parseProcessorOptions(const std::vector<std::string>& arguments,
                                                      std::string& error) {
    ProcessorOptions options;
    if (arguments.empty() || (arguments[0] != "run" && arguments[0] != "prune")) {
        error = "the first word must be run or prune";
        return std::nullopt;
    }
    const bool run = arguments[0] == "run";
    options.command = run ? ProcessorOptions::Command::Run : ProcessorOptions::Command::Prune;
    bool daysGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (run && name == "--once") {
            options.once = true;
            continue;
        }
        // Every option except --once takes a value, so a name at the end has none.
        if (i + 1 >= arguments.size()) {
            error = "unknown option or missing value: " + name;
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        long number = 0;
        // Parsed for every value, but only the numeric options look at the result.
        const bool numeric = positive(value, number);
        if (name == "--db") {
            options.conninfo = value;
        } else if (name == "--dumps") {
            options.settings.dumpStore = value;
        } else if (run && name == "--signature") {
            options.settings.signatureProgram = value;
        } else if (run && name == "--symbols") {
            options.settings.symbols = value;
        } else if (run && name == "--poll-seconds" && numeric) {
            options.pollSeconds = static_cast<int>(number);
        } else if (run && name == "--time-limit-seconds" && numeric) {
            // One number bounds both wall-clock and CPU time; for example, 60 gives 60 seconds of
            // each.
            options.settings.limits.wallClock = std::chrono::seconds(number);
            options.settings.limits.cpuSeconds = static_cast<unsigned>(number);
        } else if (run && name == "--memory-limit-mib" && numeric) {
            // MiB to bytes: 512 << 20 is 536,870,912.
            options.settings.limits.addressSpaceBytes = static_cast<std::size_t>(number) << 20;
        } else if (run && name == "--retry-seconds" && (numeric || value == "0")) {
            // For "0", positive fails yet number stays 0, so the retry delay becomes zero.
            options.settings.retryDelay = std::chrono::seconds(number);
        } else if (run && name == "--attempts" && numeric) {
            options.settings.maxAttempts = static_cast<int>(number);
        } else if (!run && name == "--days" && numeric) {
            options.days = static_cast<int>(number);
            daysGiven = true;
        } else {
            error = "unknown option or bad value: " + name + " " + value;
            return std::nullopt;
        }
    }
    // Required options are checked only after the whole line is read, so the order they come in
    // does not matter.
    if (options.conninfo.empty() || options.settings.dumpStore.empty() ||
        (run && options.settings.signatureProgram.empty()) || (!run && !daysGiven)) {
        error = run ? "run needs --db, --dumps and --signature"
                    : "prune needs --db, --dumps and --days";
        return std::nullopt;
    }
    return options;
}

} // namespace kelo::collector
