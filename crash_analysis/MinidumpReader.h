#pragma once

#include "Minidump.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelo::crash_analysis {

//! A minidump as read, or why it could not be read.
struct MinidumpReading {
    std::optional<Minidump> dump;
    std::string failure; // set when dump is empty, e.g. "stream directory past the end of the file"
};

//! Limits beyond which a dump is refused rather than read: no real process comes near
//! them, and they bound the reader's work and memory for any file.
namespace limits {
constexpr std::uint32_t streams = 1024;
constexpr std::uint32_t modules = 8192;
constexpr std::uint32_t threads = 16384;
constexpr std::uint32_t memoryBlocks = 1024 * 1024; // Wine lists some 70,000
constexpr std::uint32_t moduleNameBytes = 65536;
constexpr std::uint32_t codeViewBytes = 65536;
} // namespace limits

//! Reads the dump in \p file: header, stream directory, system info, exception with the
//! crashing thread's context, module, thread and memory lists. Every count, size and
//! offset is checked against the file before use; nothing outside \p file is read, and the
//! work is linear in the file's size. The result's spans point into \p file.
MinidumpReading readMinidump(std::span<const std::uint8_t> file);

} // namespace kelo::crash_analysis
