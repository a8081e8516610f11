/*
 * Checks the rules for the signed frames of a packed or patch form, and the reader that splits a
 * downloaded stream into those frames. framedFormProblem is driven by a table of form and
 * file-size pairs. SignedFrameReader is fed byte pieces through the read helper, which collects
 * every frame the reader hands to its sink; complete() then tells whether every signed frame
 * arrived.
 */
#include "SignedFrameReader.h"

#include "kelo/test/SigningKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace kelo::update_format;

namespace {

constexpr std::int64_t kFrame = kPatchFrameBytes;

// Builds a form of \p size bytes whose frames have the given sizes; the hashes are fixed
// 64-character strings, so only the sizes vary between cases.
SignedPacking formOf(std::int64_t size, std::vector<std::int64_t> frameSizes) {
    SignedPacking form{size, std::string(64, 'a'), "", {}};
    for (const std::int64_t frame : frameSizes)
        form.frames.push_back({frame, std::string(64, 'b')});
    return form;
}

TEST(FramedForm, NeedsOneSignedFrameOfAtMost32MiBPer32MiBOfTheFile) {
    struct Case {
        const char* name;
        SignedPacking form;
        std::int64_t fileSize;
        bool usable;
    };
    // The file needs one frame per started kFrame bytes, and one for an empty file: 2 * kFrame + 1
    // bytes need three frames, 2 * kFrame need two. Each frame must be nonzero and at most kFrame,
    // and the frames must add up to the form's size, so 10 + 10 is refused for sizes 19 and 21.
    const Case cases[] = {
        {"an empty file's one frame", formOf(13, {13}), 0, true},
        {"three frames", formOf(30, {10, 10, 10}), 2 * kFrame + 1, true},
        {"a frame of 32 MiB", formOf(kFrame, {kFrame}), kFrame, true},
        {"no frames, as before frames were signed", formOf(30, {}), 100, false},
        {"a frame too few", formOf(20, {10, 10}), 2 * kFrame + 1, false},
        {"a frame too many", formOf(30, {10, 10, 10}), 2 * kFrame, false},
        {"a frame past 32 MiB", formOf(kFrame + 1, {kFrame + 1}), kFrame, false},
        {"an empty frame", formOf(10, {10, 0}), kFrame + 1, false},
        {"frames adding up to more", formOf(19, {10, 10}), kFrame + 1, false},
        {"frames adding up to less", formOf(21, {10, 10}), kFrame + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framedFormProblem(c.form, c.fileSize).empty(), c.usable) << c.name;
}

//! Two signed frames as the publisher makes them: each begins with the zstd frame magic.
struct TwoFrames {
    std::string first = std::string(kZstdFrameMagic) + "first frame";
    std::string second = std::string(kZstdFrameMagic) + "the second, longer frame";
    std::vector<SignedFrame> records{
        {static_cast<std::int64_t>(first.size()), kelo::test::sha256Hex(first)},
        {static_cast<std::int64_t>(second.size()), kelo::test::sha256Hex(second)}};
};

//! Feeds \p wire in pieces of \p piece bytes. \return the frames handed on, or nothing when a
//! feed failed.
std::optional<std::vector<std::string>> read(SignedFrameReader& reader, std::string_view wire,
                                             std::size_t piece) {
    std::vector<std::string> handed;
    const auto sink = [&handed](std::string_view frame) {
        handed.emplace_back(frame);
        return true;
    };
    // substr clamps the last piece, so a 30-byte wire gives two feeds in pieces of 15 and one feed
    // in pieces of 1000; the first failed feed ends reading.
    for (std::size_t at = 0; at < wire.size(); at += piece)
        if (!reader.feed(wire.substr(at, piece), sink))
            return std::nullopt;
    return handed;
}

// However the bytes arrive, each frame is handed on once, whole.
TEST(SignedFrameReader, HandsOnEachFrameWholeWhateverThePieces) {
    const TwoFrames two;
    // A piece of 1 splits every frame, 5 and 15 cut inside and across frames, and 1000 delivers
    // both frames in one feed.
    for (const std::size_t piece :
         {std::size_t(1), std::size_t(5), std::size_t(15), std::size_t(1000)}) {
        SignedFrameReader reader(two.records);
        const auto handed = read(reader, two.first + two.second, piece);
        ASSERT_TRUE(handed) << piece;
        EXPECT_EQ(*handed, (std::vector<std::string>{two.first, two.second})) << piece;
        EXPECT_TRUE(reader.complete()) << piece;
    }
}

TEST(SignedFrameReader, RefusesBytesPastTheLastFrameAndAStoppedSink) {
    const TwoFrames two;
    SignedFrameReader longer(two.records);
    EXPECT_FALSE(read(longer, two.first + two.second + "x", 1000));
    EXPECT_FALSE(longer.complete());

    SignedFrameReader stopped(two.records);
    // Once the sink refuses a frame the reader stays failed: even the next good frame with an
    // accepting sink is refused.
    EXPECT_FALSE(stopped.feed(two.first, [](std::string_view) { return false; }));
    EXPECT_FALSE(stopped.feed(two.second, [](std::string_view) { return true; }));
    EXPECT_FALSE(stopped.complete());

    SignedFrameReader cut(two.records);
    // A stream cut inside the second frame is no feed failure; only complete() shows that a frame
    // is still owed.
    EXPECT_TRUE(read(cut, two.first + two.second.substr(0, 5), 1000));
    EXPECT_FALSE(cut.complete());
}

} // namespace
