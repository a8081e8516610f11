#pragma once

#include "Minidump.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelo::crash_analysis {

//! One frame of the crashing thread's stack.
struct StackFrame {
    std::uint64_t address = 0; // the faulting instruction, or a return address for callers
    const MinidumpModule* module = nullptr;

    //! \return the address to name: inside the call instruction for a caller's frame.
    std::uint64_t lookupAddress(bool innermost) const { return innermost ? address : address - 1; }
};

constexpr std::size_t maxFrames = 40;
//! The stack scanned for return addresses, from the stack pointer up.
constexpr std::size_t maxScannedStackBytes = 256 * 1024;

//! Tells whether a word found on the stack may be a return address into its module.
using ReturnAddressCheck = std::function<bool(const StackFrame&)>;

//! Walks the crashing thread's stack, innermost first, at most maxFrames frames: the
//! context's instruction pointer, then each word of the stack memory from the stack
//! pointer up that points into a loaded module and passes \p plausible. The work is
//! bounded by maxScannedStackBytes, whatever the dump holds.
std::vector<StackFrame> walkCrashingStack(const Minidump& dump,
                                          const ReturnAddressCheck& plausible);

} // namespace kelo::crash_analysis
