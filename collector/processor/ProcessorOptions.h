#pragma once

#include "ReportProcessor.h"

#include <optional>
#include <string>
#include <vector>

namespace kelo::collector {

//! The processor's command line.
//!   run   --db CONNINFO --dumps DIR --signature PROGRAM [--symbols DIR] [--once]
//!         [--poll-seconds N] [--time-limit-seconds N] [--memory-limit-mib N] [--attempts N]
//!         [--retry-seconds N]
//!   prune --db CONNINFO --dumps DIR --days N
struct ProcessorOptions {
    enum class Command { Run, Prune };
    Command command = Command::Run;
    std::string conninfo{};
    ProcessorSettings settings{};
    bool once = false; //!< run: stop when no report is waiting
    int pollSeconds = 5;
    int days = 90;
};

//! \return the options, or nothing with \p error saying what is wrong.
std::optional<ProcessorOptions> parseProcessorOptions(const std::vector<std::string>& arguments,
                                                      std::string& error);

//! The usage text printed with an error.
extern const char* const kProcessorUsage;

} // namespace kelo::collector
