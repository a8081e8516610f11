/*
 * Walks the crashing stack by scanning rather than unwinding: the instruction pointer is always
 * the first frame, then each pointer-sized word from the stack pointer up, within the stack block
 * and the scan cap, becomes a frame when ModuleMap places it in a module and the caller's check
 * accepts it.
 */
#include "StackWalker.h"

#include <algorithm>

namespace kelo::crash_analysis {

namespace {

// The modules sorted by base, for a lookup per stack word.
class ModuleMap {
public:
    // Holds pointers into the dump's module vector, which must outlive the map; zero-size modules
    // are left out.
    explicit ModuleMap(const std::vector<MinidumpModule>& modules) {
        for (const MinidumpModule& module : modules) {
            if (module.size != 0)
                sorted_.push_back(&module);
        }
        std::sort(
            sorted_.begin(), sorted_.end(),
            [](const MinidumpModule* a, const MinidumpModule* b) { return a->base < b->base; });
    }

    // upper_bound finds the first base above the address, so the entry before it has the largest
    // base not above it. Example: bases 0x1000 (size 0x500) and 0x3000; 0x2000 picks 0x1000 but
    // lies past its end, so null.
    const MinidumpModule* find(std::uint64_t address) const {
        auto after = std::upper_bound(
            sorted_.begin(), sorted_.end(), address,
            [](std::uint64_t value, const MinidumpModule* module) { return value < module->base; });
        // Overlapping entries in a hostile dump: the nearest base below decides.
        if (after == sorted_.begin())
            return nullptr;
        const MinidumpModule* module = *(after - 1);
        return module->contains(address) ? module : nullptr;
    }

private:
    std::vector<const MinidumpModule*> sorted_;
};

std::uint64_t word(std::span<const std::uint8_t> bytes, std::size_t at, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

} // namespace

std::vector<StackFrame> walkCrashingStack(const Minidump& dump,
                                          const ReturnAddressCheck& plausible) {
    const ModuleMap modules(dump.modules);
    std::vector<StackFrame> frames;
    const std::uint64_t ip = dump.crashContext.instructionPointer;
    frames.push_back({ip, modules.find(ip)});

    const MemoryBlock& stack = dump.crashingStack;
    const std::uint64_t sp = dump.crashContext.stackPointer;
    // Wraps for a stack pointer below the block, and an empty block always returns here, leaving
    // only the first frame.
    if (sp - stack.address >= stack.bytes.size())
        return frames;
    const unsigned size = dump.pointerSize;
    // Words aligned as the stack pointer is: return addresses are pushed at it.
    std::size_t at = static_cast<std::size_t>(sp - stack.address);
    const std::size_t end = std::min(stack.bytes.size(), at + maxScannedStackBytes);
    // The first frame counts towards maxFrames, so at most 39 come from the stack; a trailing
    // partial word is never read.
    for (; at + size <= end && frames.size() < maxFrames; at += size) {
        const std::uint64_t value = word(stack.bytes, at, size);
        const StackFrame frame{value, modules.find(value)};
        if (frame.module != nullptr && plausible(frame))
            frames.push_back(frame);
    }
    return frames;
}

} // namespace kelo::crash_analysis
