#include "PatchDecoder.h"

#include "FilePacking.h"

#include "kelo/platform/Sha256.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelo::update_format::SignedFrame;

namespace {

//! Every input buffer the decoder was handed, as it was handed (the test links with
//! --wrap=ZSTD_decompressStream, so the decoder's calls come here first).
std::vector<std::string> decoderInput;

} // namespace

extern "C" std::size_t __real_ZSTD_decompressStream(ZSTD_DStream* stream, ZSTD_outBuffer* out,
                                                    ZSTD_inBuffer* in);

extern "C" std::size_t __wrap_ZSTD_decompressStream(ZSTD_DStream* stream, ZSTD_outBuffer* out,
                                                    ZSTD_inBuffer* in) {
    if (in->pos == 0)
        decoderInput.emplace_back(static_cast<const char*>(in->src), in->size);
    return __real_ZSTD_decompressStream(stream, out, in);
}

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Incompressible bytes, like compressed sound: only a patch makes them small.
std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// The next release of \p base: a few bytes changed in every frame and \p inserted bytes near
// the start, so that every later frame finds its bytes that much further on in the base.
std::string nextRelease(const std::string& base, std::size_t inserted = 4096) {
    std::string fresh = base;
    fresh.insert(1000, noise(inserted, 7));
    for (std::size_t at = 5000; at + 16 < fresh.size(); at += 3 * kMiB)
        fresh.replace(at, 16, "sixteen changed!");
    return fresh;
}

//! Feeds \p input in pieces of 64 KiB. \return the output, or nothing when a feed failed.
std::optional<std::string> decode(PatchDecoder& decoder, std::string_view input) {
    std::string output;
    const auto sink = [&output](const char* data, qsizetype size) {
        output.append(data, static_cast<std::size_t>(size));
        return true;
    };
    for (std::size_t at = 0; at < input.size(); at += 64 * 1024)
        if (!decoder.feed(input.substr(at, 64 * 1024), sink))
            return std::nullopt;
    return output;
}

struct RoundTrip {
    const char* name;
    std::size_t size;
    bool patch; //!< otherwise the file compressed
    std::size_t inserted = 4096;
};

class PatchDecoderRoundTrip : public testing::TestWithParam<RoundTrip> {};

// A file of three frames is the case that matters: each frame maps its own part of the base
// and starts again at the start of its output buffer.
TEST_P(PatchDecoderRoundTrip, GivesBackTheFile) {
    const kelo::test::TempFolder folder;
    const std::string base = noise(GetParam().size, 1);
    std::string fresh =
        GetParam().size == 0 ? std::string() : nextRelease(base, GetParam().inserted);
    // Noise does not compress: a compressed file's frames would pass 32 MiB, and no such form is
    // served. Four bits of noise a byte compress to about half.
    if (!GetParam().patch) {
        for (char& byte : fresh)
            byte = static_cast<char>(byte & 0x0F);
    }
    const fs::path basePath = folder.path() / "base.dat";
    kelo::test::writeFile(basePath, base);
    const std::optional<kelo::publisher::PackedFile> packed =
        GetParam().patch ? kelo::publisher::packFile(fresh, std::string_view(base))
                         : kelo::publisher::packFile(fresh);
    ASSERT_TRUE(packed);
    // A patch costs about what was inserted: it takes the rest from the base.
    if (GetParam().patch) {
        EXPECT_LT(packed->bytes.size(), GetParam().inserted + fresh.size() / 100);
    }
    const std::vector<SignedFrame> frames = kelo::publisher::signedPacking(*packed, "").frames;
    ASSERT_TRUE(kelo::update_format::framedFormProblem(kelo::publisher::signedPacking(*packed, ""),
                                                       static_cast<std::int64_t>(fresh.size()))
                    .empty());

    decoderInput.clear();
    PatchDecoder decoder(GetParam().patch ? QString::fromStdString(basePath.string()) : QString(),
                         static_cast<qint64>(fresh.size()), frames);
    const std::optional<std::string> output = decode(decoder, packed->bytes);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), fresh.size());
    EXPECT_TRUE(*output == fresh);
    EXPECT_TRUE(decoder.complete());
    // Each frame reaches the decoder once, whole.
    ASSERT_EQ(decoderInput.size(), frames.size());
    std::string handed;
    for (const std::string& frame : decoderInput)
        handed += frame;
    EXPECT_TRUE(handed == packed->bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PatchDecoderRoundTrip,
    testing::Values(RoundTrip{"AnEmptyFileCompressed", 0, false},
                    RoundTrip{"ASmallFilePatched", 64 * 1024, true},
                    RoundTrip{"ThreeFramesCompressed", 70 * kMiB, false},
                    RoundTrip{"ThreeFramesPatched", 70 * kMiB, true},
                    // Each later frame finds its bytes a mebibyte
                    // before its own place in the base.
                    RoundTrip{"TwoFramesPatchedAfterAMebibyteInserted", 40 * kMiB, true, kMiB}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// One patch of three frames, made once, that each case below spoils in its own way.
struct ThreeFramePatch {
    std::string base = noise(70 * kMiB, 2);
    std::string fresh = nextRelease(base);
    kelo::publisher::PackedFile packed = *kelo::publisher::packFile(fresh, std::string_view(base));
    std::string patch = packed.bytes;
    std::vector<SignedFrame> frames = kelo::publisher::signedPacking(packed, "").frames;
};

class PatchDecoderRefusal : public testing::Test {
protected:
    QString writeBase(const std::string& bytes) const {
        const fs::path path = folder.path() / "base.dat";
        kelo::test::writeFile(path, bytes);
        return QString::fromStdString(path.string());
    }

    static const ThreeFramePatch& made() {
        static const ThreeFramePatch once;
        return once;
    }

    const std::string& base = made().base;
    const std::string& fresh = made().fresh;
    const std::string& patch = made().patch;
    const std::vector<SignedFrame>& frames = made().frames;
    kelo::test::TempFolder folder;
};

TEST_F(PatchDecoderRefusal, ACutPatchIsNotComplete) {
    PatchDecoder decoder(writeBase(base), static_cast<qint64>(fresh.size()), frames);
    const std::optional<std::string> output =
        decode(decoder, std::string_view(patch).substr(0, patch.size() - 100));
    EXPECT_FALSE(output && decoder.complete());
}

TEST_F(PatchDecoderRefusal, OutputPastTheSignedSizeIsRefused) {
    PatchDecoder decoder(writeBase(base), static_cast<qint64>(fresh.size()) - 1, frames);
    EXPECT_FALSE(decode(decoder, patch));
    EXPECT_FALSE(decoder.complete());
}

// The frames carry checksums: a base changed in its last frame's part fails there.
TEST_F(PatchDecoderRefusal, ALocallyChangedBaseFailsItsFrame) {
    std::string changed = base;
    changed[changed.size() - 10 * kMiB] ^= 0x20;
    PatchDecoder decoder(writeBase(changed), static_cast<qint64>(fresh.size()), frames);
    EXPECT_FALSE(decode(decoder, patch));
    EXPECT_FALSE(decoder.complete());
}

TEST_F(PatchDecoderRefusal, AMissingBaseOrASinkThatStopsEndsTheDecoding) {
    PatchDecoder missing(QString::fromStdString((folder.path() / "none.dat").string()),
                         static_cast<qint64>(fresh.size()), frames);
    EXPECT_FALSE(decode(missing, patch));

    PatchDecoder stopped(writeBase(base), static_cast<qint64>(fresh.size()), frames);
    EXPECT_FALSE(stopped.feed(patch, [](const char*, qsizetype) { return false; }));
    EXPECT_FALSE(stopped.complete());
}

std::string sha256Hex(std::string_view bytes) {
    kelo::platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

//! How a case spoils the three-frame patch on the wire (\p wire) or in what is signed
//! (\p signedFrames), and which frames, by number, then reach the decoder.
struct FrameSpoiling {
    const char* name;
    std::function<void(std::string& wire, std::vector<SignedFrame>& signedFrames)> spoil;
    std::vector<std::size_t> handed;
};

class PatchDecoderFrameCheck : public PatchDecoderRefusal,
                               public testing::WithParamInterface<FrameSpoiling> {};

// Only the signed bytes of whole frames reach the decoder, and none after a frame that fails.
TEST_P(PatchDecoderFrameCheck, HandsTheDecoderOnlySignedFrames) {
    std::string wire = patch;
    std::vector<SignedFrame> signedFrames = frames;
    GetParam().spoil(wire, signedFrames);

    decoderInput.clear();
    PatchDecoder decoder(writeBase(base), static_cast<qint64>(fresh.size()), signedFrames);
    EXPECT_FALSE(decode(decoder, wire) && decoder.complete());
    ASSERT_EQ(decoderInput.size(), GetParam().handed.size());
    for (std::size_t i = 0; i < decoderInput.size(); ++i) {
        const SignedFrame& frame = signedFrames[GetParam().handed[i]];
        EXPECT_EQ(std::ssize(decoderInput[i]), frame.size) << "frame " << i;
        EXPECT_EQ(sha256Hex(decoderInput[i]), frame.sha256Hex) << "frame " << i;
    }
}

//! The byte \p offset bytes into frame \p frame of \p frames, in \p wire.
char& byteOfFrame(std::string& wire, const std::vector<SignedFrame>& frames, std::size_t frame,
                  std::size_t offset) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < frame; ++i)
        at += static_cast<std::size_t>(frames[i].size);
    return wire[at + offset];
}

// A frame whose first bytes are \p magic, signed as it is: only the key's holder could do so.
void signedWithMagic(std::string& wire, std::vector<SignedFrame>& frames, std::uint32_t magic) {
    const auto size = static_cast<std::size_t>(frames[0].size);
    for (std::size_t i = 0; i < 4; ++i)
        wire[i] = static_cast<char>(magic >> (8 * i));
    frames[0].sha256Hex = sha256Hex(std::string_view(wire).substr(0, size));
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, PatchDecoderFrameCheck,
    testing::Values(FrameSpoiling{"AChangedByteInTheSecondFrame",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      byteOfFrame(wire, frames, 1, 100) ^= 0x01;
                                  },
                                  {0}},
                    FrameSpoiling{"AChangedLastByteOfTheFirstFrame",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      byteOfFrame(wire, frames, 0,
                                                  static_cast<std::size_t>(frames[0].size) - 1) ^=
                                          0x80;
                                  },
                                  {}},
                    FrameSpoiling{"TheFramesSwapped",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      const auto first = static_cast<std::size_t>(frames[0].size);
                                      const auto second = static_cast<std::size_t>(frames[1].size);
                                      wire = wire.substr(first, second) + wire.substr(0, first) +
                                             wire.substr(first + second);
                                  },
                                  {}},
                    FrameSpoiling{"ALegacyFrameSigned",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      signedWithMagic(wire, frames, 0xFD2FB527);
                                  },
                                  {}},
                    FrameSpoiling{"ASkippableFrameSigned",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      signedWithMagic(wire, frames, 0x184D2A50);
                                  },
                                  {}},
                    // Signed, so handed on; the decoder then refuses a frame that holds two.
                    FrameSpoiling{"TwoFramesSignedAsOne",
                                  [](std::string& wire, std::vector<SignedFrame>& frames) {
                                      const auto two =
                                          static_cast<std::size_t>(frames[0].size + frames[1].size);
                                      frames[0] = {
                                          frames[0].size + frames[1].size,
                                          sha256Hex(std::string_view(wire).substr(0, two))};
                                      frames.erase(frames.begin() + 1);
                                  },
                                  {0}}),
    [](const testing::TestParamInfo<FrameSpoiling>& info) { return info.param.name; });

} // namespace
