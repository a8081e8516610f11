/*
 * Checks how crash stack frames are named: each frame alone, both as a signature key and as
 * readable text, and the whole stack as one signature with the crash handler's own frames left off
 * the top.
 */
#include "CrashSignature.h"

#include <gtest/gtest.h>

using namespace kelo::crash_analysis;

namespace {

NamedFrame frame(std::string module, std::uint64_t offset, std::string function = {},
                 std::string file = {}, unsigned line = 0) {
    NamedFrame named;
    named.address = 0x400000 + offset;
    named.module = std::move(module);
    named.moduleOffset = offset;
    named.source = {std::move(function), std::move(file), line};
    return named;
}

} // namespace

TEST(CrashSignature, EachFrameIsItsFunctionElseItsFileAndLineElseItsModuleAndOffset) {
    struct Case {
        NamedFrame frame;
        const char* signature;
        const char* text;
    };
    // The file name loses its folders whether they are split by / or \; with no module, the
    // absolute address stands in, 0x400000 + 0x10 giving @0x400010.
    const Case cases[] = {
        {frame("KeloTalk.exe", 0x1234, "decodeVoicePacket(int)", "/src/voice/Decoder.cpp", 42),
         "decodeVoicePacket(int)", "KeloTalk.exe!decodeVoicePacket(int) (Decoder.cpp:42)"},
        {frame("KeloTalk.exe", 0x1234, "", "C:\\src\\voice\\Decoder.cpp", 42), "Decoder.cpp#42",
         "KeloTalk.exe!?? (Decoder.cpp:42)"},
        {frame("libvoice.so", 0x10), "libvoice.so@0x10", "libvoice.so@0x10"},
        {frame("", 0x10), "@0x400010", "@0x400010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameSignature(c.frame), c.signature);
        EXPECT_EQ(frameText(c.frame), c.text);
    }
}

// The crash handling at the top of the stack is no part of where the crash happened; the
// same names further down are.
TEST(CrashSignature, LeadingCrashHandlingFramesAreSkipped) {
    const std::vector<NamedFrame> frames = {
        frame("libc.so.6", 0x10, "__pthread_kill_implementation"),
        frame("libc.so.6", 0x20, "raise"),
        frame("libc.so.6", 0x30, "abort"),
        frame("KeloTalk.exe", 0x40, "kelo::platform::crash_handler::onCrash(int)"),
        frame("KeloTalk.exe", 0x50, "checkPacket(int)"),
        frame("libc.so.6", 0x60, "abort"),
        frame("KeloTalk.exe", 0x70),
    };
    // The first four frames are crash handling and are skipped, while the later abort stays; the
    // remaining frame signatures are joined with " | ".
    EXPECT_EQ(crashSignature(frames), "checkPacket(int) | abort | KeloTalk.exe@0x70");
    EXPECT_EQ(crashSignature({frames.begin() + 4, frames.end()}),
              "checkPacket(int) | abort | KeloTalk.exe@0x70");
}
