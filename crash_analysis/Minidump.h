#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelo::crash_analysis {

//! A block of the crashed process's memory held in the dump.
struct MemoryBlock {
    std::uint64_t address = 0;
    std::span<const std::uint8_t> bytes; // inside the dump file
};

//! A program or library loaded in the crashed process.
struct MinidumpModule {
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::string path;        // as the dump names it, UTF-8
    std::string fileVersion; // "a.b.c.d" from the version record, empty without one
    std::string buildId;     // lower-case hex, empty without one

    bool contains(std::uint64_t address) const { return address - base < size; }
    //! \return the file name, the path after its last '/' or '\'.
    std::string fileName() const;
};

//! The registers a stack walk starts from.
struct CpuContext {
    std::uint64_t instructionPointer = 0;
    std::uint64_t stackPointer = 0;
    std::uint64_t framePointer = 0;
};

//! What the crash analysis uses of a minidump; the spans point into the file's bytes.
struct Minidump {
    std::uint16_t architecture = 0;
    unsigned pointerSize = 8;
    std::uint32_t crashingThreadId = 0;
    std::uint32_t exceptionCode = 0;
    std::uint64_t exceptionAddress = 0;
    CpuContext crashContext;
    MemoryBlock crashingStack; // the crashing thread's stack, empty when the dump has none
    std::vector<MinidumpModule> modules;
    std::vector<std::uint32_t> threadIds;
    std::vector<MemoryBlock> memory; // the memory list

    //! \return the module holding \p address, or null.
    const MinidumpModule* moduleAt(std::uint64_t address) const;
};

} // namespace kelo::crash_analysis
