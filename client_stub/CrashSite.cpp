#include "CrashSite.h"

#include <cstdlib>

namespace kelo::client_stub {

namespace {

// Read at run time, so the compiler cannot see the null and turn the write into a trap.
int* volatile decodeBuffer = nullptr;

} // namespace

// Kept as separate, un-inlined calls with no tail calls, so the crash has a real stack. The
// sanitizers would stop the null write before it faults: the fault is the point here.
[[gnu::noipa, gnu::no_sanitize("address", "undefined")]] void writeDecodedSample(int* buffer,
                                                                                 int sample) {
    buffer[0] = sample;
}

[[gnu::noipa]] void decodeVoicePacket(int sample) {
    writeDecodedSample(decodeBuffer, sample);
    asm volatile("");
}

[[gnu::noipa]] void mixVoiceChannels() {
    decodeVoicePacket(7);
    asm volatile("");
}

void crashInVoiceEngine() {
    mixVoiceChannels();
    std::abort(); // only when the null write did not fault
}

} // namespace kelo::client_stub
