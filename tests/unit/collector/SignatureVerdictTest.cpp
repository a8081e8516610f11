/*
 * Checks three things: how line-based crash verdict text is parsed into a structure, how text that
 * is not valid UTF-8 is repaired, and how a dump hash maps to its place in a store.
 * parseSignatureVerdict returns a value that tests false when the text is refused. Otherwise it
 * carries readable, version, module, signature and frames, or a reason, and the module comes back
 * already passed through the UTF-8 repair.
 */
#include "SignatureVerdict.h"
#include "DumpStorePath.h"

#include <gtest/gtest.h>

namespace kelo::collector {
namespace {

TEST(SignatureVerdictTest, ReadsAReadableDumpsLines) {
    const auto verdict =
        parseSignatureVerdict("status ok\nversion 0,9,0,0190\nmodule KeloTalk.exe\n"
                              "signature crashNow\nframe 0 crashNow Crash.cpp:12\n"
                              "frame 1 main\n");
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->readable);
    EXPECT_EQ(verdict->version, "0,9,0,0190");
    EXPECT_EQ(verdict->module, "KeloTalk.exe");
    EXPECT_EQ(verdict->signature, "crashNow");
    EXPECT_EQ(verdict->frames, (std::vector<std::string>{"crashNow Crash.cpp:12", "main"}));
}

TEST(SignatureVerdictTest, ReadsAnUnreadableDumpsReason) {
    // Everything after "status unreadable " is kept as the reason, spaces included.
    const auto verdict = parseSignatureVerdict("status unreadable stream 3 runs past the end\n");
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->readable);
    EXPECT_EQ(verdict->reason, "stream 3 runs past the end");
}

TEST(SignatureVerdictTest, RefusesOutputNotInTheProgramsForm) {
    std::string fortyOne = "status ok\nsignature s\n";
    // Frames 0 to 40 make forty-one entries, which the parser refuses as too many.
    for (int i = 0; i <= 40; ++i) {
        fortyOne += "frame " + std::to_string(i) + " f\n";
    }
    // Each output breaks one rule: empty text, a line before status, an unknown status, ok without
    // a signature, frames not counted up from 0, a frame index that is no number, an unknown
    // keyword, or too many frames.
    for (const std::string& output : {
             std::string(),
             std::string("version 1\nstatus ok\nsignature s\n"),
             std::string("status maybe\n"),
             std::string("status ok\nversion 1\n"),                      // no signature
             std::string("status ok\nsignature s\nframe 1 skipped 0\n"), // out of order
             std::string("status ok\nsignature s\nframe x f\n"),
             std::string("status ok\nsignature s\nthread 0\n"),
             fortyOne,
         }) {
        EXPECT_FALSE(parseSignatureVerdict(output)) << output;
    }
}

TEST(SignatureVerdictTest, RepairsTextsThatAreNotUtf8) {
    EXPECT_EQ(validUtf8("ok 中文"), "ok 中文");
    // The 0xff byte becomes the three-byte mark and the NUL byte is dropped, so five bytes in give
    // a, the mark, b and c.
    EXPECT_EQ(validUtf8(std::string("a\xff"
                                    "b\0c",
                                    5)),
              "a\xEF\xBF\xBD"
              "bc");
    // Each byte of a bad sequence gets its own mark, so two bad bytes give two marks and three
    // give three.
    EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // overlong "/"
    EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
    EXPECT_EQ(validUtf8("\xE4\xB8"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // cut short
    const auto verdict = parseSignatureVerdict("status ok\nmodule \xff.dll\nsignature \xfe\n");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->module, "\xEF\xBF\xBD.dll");
}

TEST(DumpStorePathTest, MapsAHashToItsKeyAndRefusesAnythingElse) {
    // A key of 0b followed by 62 c's is filed under folders named by its first two and next two
    // characters, /store/0b/cc, with .dmp added.
    const std::string sha(64, 'a');
    EXPECT_EQ(dumpStorePath("/store", "0b" + std::string(62, 'c')),
              std::filesystem::path("/store/0b/cc/0b" + std::string(62, 'c') + ".dmp"));
    EXPECT_THROW(dumpStorePath("/store", "../" + sha.substr(3)), std::invalid_argument);
    EXPECT_THROW(dumpStorePath("/store", std::string(64, 'A')), std::invalid_argument);
    EXPECT_THROW(dumpStorePath("/store", sha.substr(1)), std::invalid_argument);
}

} // namespace
} // namespace kelo::collector
