// The minidump reader and the crash analysis over any bytes: whatever the file claims, every
// block the reader hands out lies inside the file, the walk stays within its frame limit,
// and the analysis prints its fixed lines, none broken by the dump's texts.
#include "CrashAnalysis.h"
#include "FuzzCheck.h"
#include "MinidumpReader.h"
#include "StackWalker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool inside(std::span<const std::uint8_t> block, const std::uint8_t* data, std::size_t size) {
    return block.empty() || (block.data() >= data && block.data() + block.size() <= data + size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo::crash_analysis;
    const std::span<const std::uint8_t> file(data, size);
    const MinidumpReading reading = readMinidump(file);
    const CrashAnalysis analysis = analyseMinidump(file, "");
    const std::string text = analysisText(analysis);
    KELO_FUZZ_CHECK(analysis.readable == reading.dump.has_value());
    if (!reading.dump) {
        KELO_FUZZ_CHECK(!reading.failure.empty());
        KELO_FUZZ_CHECK(text == "status unreadable " + reading.failure + "\n");
        return 0;
    }
    const Minidump& dump = *reading.dump;
    KELO_FUZZ_CHECK(inside(dump.crashingStack.bytes, data, size));
    for (const MemoryBlock& block : dump.memory)
        KELO_FUZZ_CHECK(inside(block.bytes, data, size));
    KELO_FUZZ_CHECK(dump.modules.size() <= limits::modules);
    const auto frames = walkCrashingStack(dump, [](const StackFrame&) { return true; });
    KELO_FUZZ_CHECK(!frames.empty() && frames.size() <= maxFrames);
    KELO_FUZZ_CHECK(analysis.frames.size() == frames.size());
    KELO_FUZZ_CHECK(text.starts_with("status ok\nversion "));
    KELO_FUZZ_CHECK(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) ==
                    4 + frames.size());
    return 0;
}
