/*
 * Tests the minidump reader, and the analysis text built on it, against dumps that MinidumpBuilder
 * assembles in memory. Each test builds a fresh dump from the shared stack words. It may then
 * overwrite a field at an offset the builder recorded, and it either reads the result with
 * readMinidump or runs it through analyseMinidump with no symbols. The tests check the parsed
 * values, the frame lines, or the exact failure reason. A broken dump must be refused twice with
 * the same reason: once in the reading's failure, and again as the single "status unreadable" line
 * of analysisText.
 */
#include "MinidumpReader.h"
#include "CrashAnalysis.h"
#include "MinidumpBuilder.h"
#include "StackWalker.h"
#include "kelo/platform/MinidumpLayout.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kelo::crash_analysis;
using kelo::crash_analysis::test::MinidumpBuilder;
namespace md = kelo::platform::minidump;

namespace {

// The words cover each case the walk tells apart: a plain number, addresses inside each of the two
// modules, and libraryBase + 0x1000, which the analysis test expects to be dropped because it lies
// just past the library.
const std::vector<std::uint64_t> stackWords = {
    0x1111,                                // a number, no address
    MinidumpBuilder::programBase + 0x2000, // return into the program
    MinidumpBuilder::libraryBase + 0x10,   // into the library
    MinidumpBuilder::libraryBase + 0x1000, // just past the library
    MinidumpBuilder::programBase + 0x3000,
};

} // namespace

// The builder's dump has two modules (program first, then library), one thread and one memory
// block, so the counts checked below follow from it.
TEST(MinidumpReader, ReadsTheStreamsTheAnalysisUses) {
    const MinidumpBuilder built(stackWords);
    const MinidumpReading reading = readMinidump(built.bytes);
    ASSERT_TRUE(reading.dump) << reading.failure;
    const Minidump& dump = *reading.dump;
    EXPECT_EQ(dump.pointerSize, 8u);
    EXPECT_EQ(dump.crashingThreadId, MinidumpBuilder::crashingThread);
    EXPECT_EQ(dump.crashContext.instructionPointer, MinidumpBuilder::faultAddress);
    EXPECT_EQ(dump.crashContext.stackPointer, MinidumpBuilder::stackAddress);
    EXPECT_EQ(dump.crashingStack.address, MinidumpBuilder::stackAddress);
    // The stack is 8 bytes per word, so the 5 words give 40 bytes.
    EXPECT_EQ(dump.crashingStack.bytes.size(), stackWords.size() * 8);
    ASSERT_EQ(dump.modules.size(), 2u);
    EXPECT_EQ(dump.modules[0].path, "C:\\Program Files\\Kelo\\KeloTalk.exe");
    EXPECT_EQ(dump.modules[0].fileName(), "KeloTalk.exe");
    EXPECT_EQ(dump.modules[0].fileVersion, "0.9.0.190");
    EXPECT_EQ(dump.modules[0].buildId, "deadbeef");
    EXPECT_EQ(dump.modules[1].fileName(), "libvoice.so");
    EXPECT_EQ(dump.modules[1].fileVersion, "");
    EXPECT_EQ(dump.threadIds, std::vector<std::uint32_t>{MinidumpBuilder::crashingThread});
    EXPECT_EQ(dump.memory.size(), 1u);
}

// A writer that leaves the module list's build records out (Wine's) adds a stream of its
// own with them; the module list's own record counts first.
TEST(MinidumpReader, BuildIdsComeFromTheBuildIdStreamWhereTheModuleListHasNone) {
    MinidumpBuilder built(stackWords);
    const auto at = static_cast<std::uint32_t>(built.bytes.size());
    // The stream is a 4-byte count followed by two entries. The offsets below assume each entry is
    // an 8-byte base followed by 16 id bytes, so the second entry starts at at + 4 + 24 = at + 28.
    built.bytes.resize(at + 4 + 2 * md::buildIdEntrySize);
    built.put32(at, 2);
    built.put64(at + 4, MinidumpBuilder::libraryBase);
    for (std::uint32_t i = 0; i < 16; ++i)
        built.bytes[at + 12 + i] = static_cast<std::uint8_t>(0xa0 + i);
    // The program's entry keeps all-zero id bytes. The expectation below that its build id stays
    // the one from the module list is what shows the module list's record wins.
    built.put64(at + 28, MinidumpBuilder::programBase);
    // The memory list's entry becomes the build id stream; the thread list holds the stack.
    const std::uint32_t entry = built.entryOf(md::memoryListStream);
    built.put32(entry, md::buildIdStream);
    built.put32(entry + 4, 4 + 2 * md::buildIdEntrySize);
    built.put32(entry + 8, at);

    const MinidumpReading reading = readMinidump(built.bytes);
    ASSERT_TRUE(reading.dump) << reading.failure;
    EXPECT_EQ(reading.dump->modules[0].buildId, "deadbeef");
    // The library's 16 bytes a0..af come out as 32 lowercase hex digits, in byte order.
    EXPECT_EQ(reading.dump->modules[1].buildId, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

    // A count of 3 needs 4 + 3 entries of bytes, but the directory still declares room for only 2,
    // so the reader must refuse it.
    built.put32(at, 3);
    EXPECT_EQ(readMinidump(built.bytes).failure, "build id count past the end of its stream");
}

// Without debug files each frame is its module and offset; words that point into no
// module, or just past one, are no frames.
TEST(MinidumpReader, TheAnalysisNamesFramesByModuleAndOffsetWithoutSymbols) {
    const MinidumpBuilder built(stackWords);
    // Frame 0 is the instruction pointer, faultAddress = programBase + 0x1234. Then come the stack
    // words, each as an offset from its module's base. 0x1111 and libraryBase + 0x1000 give no
    // frame, which leaves four frames.
    EXPECT_EQ(analysisText(analyseMinidump(built.bytes, "")),
              "status ok\n"
              "version 0.9.0.190\n"
              "module KeloTalk.exe\n"
              "signature KeloTalk.exe@0x1234 | KeloTalk.exe@0x2000 | libvoice.so@0x10 | "
              "KeloTalk.exe@0x3000\n"
              "frame 0 KeloTalk.exe@0x1234\n"
              "frame 1 KeloTalk.exe@0x2000\n"
              "frame 2 libvoice.so@0x10\n"
              "frame 3 KeloTalk.exe@0x3000\n");
}

TEST(MinidumpReader, AWalkStopsAtFortyFramesAndADumpCannotBreakTheOutputsLines) {
    // Each of the 5000 words looks like a return into the program, so only the frame limit keeps
    // the walk from producing 5001 frames.
    MinidumpBuilder built(std::vector<std::uint64_t>(5000, MinidumpBuilder::programBase + 8));
    // A line break in the module's name: "KeloTalk.exe" becomes "Kelo\nalk.exe".
    const std::uint32_t letterT = built.programName + 4 + 2 * 26;
    ASSERT_EQ(built.bytes[letterT], 'T');
    built.put16(letterT, '\n');
    const CrashAnalysis analysis = analyseMinidump(built.bytes, "");
    EXPECT_EQ(analysis.frames.size(), maxFrames);
    const std::string text = analysisText(analysis);
    // The analysis writes the line break in the name as '?', so the module line stays a single
    // line.
    EXPECT_NE(text.find("\nmodule Kelo?alk.exe\n"), std::string::npos) << text;
    // There are 4 fixed lines (status, version, module, signature) plus one line per frame for the
    // 40 frames.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 40);
}

// Each broken field is refused with its reason, before anything is read through it.
TEST(MinidumpReader, HostileAndTruncatedDumpsAreUnreadableWithAReason) {
    // Each case pairs a name for the failure message, a change made to a valid dump, and the exact
    // reason the reader must give.
    struct Case {
        const char* name;
        std::function<void(MinidumpBuilder&)> breakIt;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"truncated header", [](MinidumpBuilder& b) { b.bytes.resize(20); },
         "file shorter than the minidump header"},
        {"no signature", [](MinidumpBuilder& b) { b.put32(0, 0x4d444d50); },
         "not a minidump (no MDMP signature)"},
        {"stream count past the end", [](MinidumpBuilder& b) { b.put32(8, 1000); },
         "stream directory past the end of the file"},
        {"huge stream count", [](MinidumpBuilder& b) { b.put32(8, 0xffffffff); },
         "stream count 4294967295 above the limit"},
        {"directory past the end",
         [](MinidumpBuilder& b) { b.put32(12, static_cast<std::uint32_t>(b.bytes.size() - 8)); },
         "stream directory past the end of the file"},
        {"stream RVA past the end",
         [](MinidumpBuilder& b) {
             // The offset is set to exactly the file size, so the stream would start at the end.
             // The reason names the stream by its type number.
             b.put32(b.entryOf(md::moduleListStream) + 8,
                     static_cast<std::uint32_t>(b.bytes.size()));
         },
         "stream 4 past the end of the file"},
        {"stream size past the end",
         [](MinidumpBuilder& b) { b.put32(b.entryOf(md::threadListStream) + 4, 0xfffffff0); },
         "stream 3 past the end of the file"},
        {"module name length past the end",
         [](MinidumpBuilder& b) { b.put32(b.programName, 0xfff0); },
         "module name past the end of the file"},
        {"module name length odd", [](MinidumpBuilder& b) { b.put32(b.programName, 7); },
         "module name length 7 not valid"},
        {"module name RVA past the end",
         [](MinidumpBuilder& b) {
             // The offset is placed a few bytes below 2^32, so the bound must hold even where
             // offset plus length passes 32 bits.
             b.put32(b.moduleList + 4 + md::moduleNameRvaOffset, 0xfffffffe);
         },
         "module name past the end of the file"},
        {"huge module count", [](MinidumpBuilder& b) { b.put32(b.moduleList, 0x7fffffff); },
         "module count 2147483647 above the limit"},
        {"module count past its stream", [](MinidumpBuilder& b) { b.put32(b.moduleList, 3); },
         "module count past the end of its stream"},
        {"huge thread count", [](MinidumpBuilder& b) { b.put32(b.threadList, 0xffffffff); },
         "thread count 4294967295 above the limit"},
        {"thread count past its stream", [](MinidumpBuilder& b) { b.put32(b.threadList, 2); },
         "thread count past the end of its stream"},
        {"thread stack past the end",
         [](MinidumpBuilder& b) {
             b.put32(b.threadList + 4 + md::threadStackOffset + 8, 0x10000000);
         },
         "thread stack past the end of the file"},
        {"memory block past the end",
         [](MinidumpBuilder& b) { b.put32(b.memoryList + 4 + 12, 0xfffffff8); },
         "memory block past the end of the file"},
        {"context too small",
         [](MinidumpBuilder& b) { b.put32(b.exception + md::exceptionContextOffset, 64); },
         "crashing thread's context too small"},
        {"context past the end",
         [](MinidumpBuilder& b) {
             b.put32(b.exception + md::exceptionContextOffset + 4, 0xfffff000);
         },
         "crashing thread's context past the end of the file"},
        {"exception stream too short",
         [](MinidumpBuilder& b) { b.put32(b.entryOf(md::exceptionStream) + 4, 100); },
         "exception stream shorter than its fixed part"},
        {"no exception",
         [](MinidumpBuilder& b) { b.put32(b.entryOf(md::exceptionStream), 0x4b454c4f); },
         "no exception stream"},
        {"no system info", [](MinidumpBuilder& b) { b.put32(b.entryOf(md::systemInfoStream), 99); },
         "no system info stream"},
        {"another processor", [](MinidumpBuilder& b) { b.put16(b.systemInfo, 12); },
         "processor architecture 12 not supported"},
    };
    // Every case gets a fresh builder, so a field broken by one case never carries into the next.
    for (const Case& c : cases) {
        MinidumpBuilder built(stackWords);
        c.breakIt(built);
        const MinidumpReading reading = readMinidump(built.bytes);
        EXPECT_FALSE(reading.dump) << c.name;
        EXPECT_EQ(reading.failure, c.reason) << c.name;
        // The analysis must fail with the reader's own reason, and print nothing but the status
        // line.
        EXPECT_EQ(analysisText(analyseMinidump(built.bytes, "")),
                  std::string("status unreadable ") + c.reason + "\n")
            << c.name;
    }
}

// The stack bytes come last: every shorter file has lost something a stream points at.
TEST(MinidumpReader, EveryTruncationOfADumpIsUnreadable) {
    const MinidumpBuilder built(stackWords);
    // The loop tries every prefix from 0 bytes up to one byte short of the whole dump. Not one of
    // them may read, and each must give a reason.
    for (std::size_t size = 0; size < built.bytes.size(); ++size) {
        const std::span<const std::uint8_t> head(built.bytes.data(), size);
        const MinidumpReading reading = readMinidump(head);
        EXPECT_FALSE(reading.dump) << size;
        EXPECT_FALSE(reading.failure.empty()) << size;
    }
}
