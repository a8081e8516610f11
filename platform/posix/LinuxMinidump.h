#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <csignal>
#include <ucontext.h>

namespace kelo::platform::crash_handler {

//! The parts of a minidump that can be made before a crash: the system info stream and the
//! module list with its names and build records, placed at moduleListRva.
struct PreparedDump {
    std::vector<std::uint8_t> systemInfo;
    std::uint32_t moduleCount = 0;
    std::vector<std::uint8_t> moduleList; // the stream, then the names and build records
};

//! Where the module list starts in every dump the writer makes.
std::uint32_t moduleListRva();

//! Builds the system info and the list of the modules loaded now, the main program first,
//! carrying \p productVersion ("a,b,c,d") as its file version.
PreparedDump prepareDump(const std::string& productVersion);

//! Writes the minidump of the crash described by \p info and \p context into \p fd, on
//! the crashing thread. Async-signal-safe. \return false when a write failed.
bool writeMinidump(int fd, const PreparedDump& prepared, const siginfo_t& info,
                   const ucontext_t& context);

} // namespace kelo::platform::crash_handler
