#include "PatchDecoder.h"

#include "FilePacking.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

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

// The next release of \p base: a few bytes changed in every frame and 4 KiB inserted near the
// start, so that every later frame finds its bytes a little further on in the base.
std::string nextRelease(const std::string& base) {
    std::string fresh = base;
    fresh.insert(1000, noise(4096, 7));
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
};

class PatchDecoderRoundTrip : public testing::TestWithParam<RoundTrip> {};

// A file of three frames is the case that matters: each frame maps its own part of the base
// and starts again at the start of its output buffer.
TEST_P(PatchDecoderRoundTrip, GivesBackTheFile) {
    const kelo::test::TempFolder folder;
    const std::string base = noise(GetParam().size, 1);
    const std::string fresh = GetParam().size == 0 ? std::string() : nextRelease(base);
    const fs::path basePath = folder.path() / "base.dat";
    kelo::test::writeFile(basePath, base);
    const std::optional<std::string> packed =
        GetParam().patch ? kelo::publisher::packFile(fresh, std::string_view(base))
                         : kelo::publisher::packFile(fresh);
    ASSERT_TRUE(packed);
    // A patch costs about what was inserted: it takes the rest from the base.
    if (GetParam().patch) {
        EXPECT_LT(packed->size(), 4096 + fresh.size() / 100);
    }

    PatchDecoder decoder(GetParam().patch ? QString::fromStdString(basePath.string()) : QString(),
                         static_cast<qint64>(fresh.size()));
    const std::optional<std::string> output = decode(decoder, *packed);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), fresh.size());
    EXPECT_TRUE(*output == fresh);
    EXPECT_TRUE(decoder.complete());
}

INSTANTIATE_TEST_SUITE_P(Forms, PatchDecoderRoundTrip,
                         testing::Values(RoundTrip{"AnEmptyFileCompressed", 0, false},
                                         RoundTrip{"ASmallFilePatched", 64 * 1024, true},
                                         RoundTrip{"ThreeFramesCompressed", 70 * kMiB, false},
                                         RoundTrip{"ThreeFramesPatched", 70 * kMiB, true}),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                             return info.param.name;
                         });

// One patch of three frames, made once, that each case below spoils in its own way.
struct ThreeFramePatch {
    std::string base = noise(70 * kMiB, 2);
    std::string fresh = nextRelease(base);
    std::string patch = *kelo::publisher::packFile(fresh, std::string_view(base));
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
    kelo::test::TempFolder folder;
};

TEST_F(PatchDecoderRefusal, ACutPatchIsNotComplete) {
    PatchDecoder decoder(writeBase(base), static_cast<qint64>(fresh.size()));
    const std::optional<std::string> output =
        decode(decoder, std::string_view(patch).substr(0, patch.size() - 100));
    EXPECT_FALSE(output && decoder.complete());
}

TEST_F(PatchDecoderRefusal, OutputPastTheSignedSizeIsRefused) {
    PatchDecoder decoder(writeBase(base), static_cast<qint64>(fresh.size()) - 1);
    EXPECT_FALSE(decode(decoder, patch));
    EXPECT_FALSE(decoder.complete());
}

// The frames carry checksums: a base changed in its last frame's part fails there.
TEST_F(PatchDecoderRefusal, ALocallyChangedBaseFailsItsFrame) {
    std::string changed = base;
    changed[changed.size() - 10 * kMiB] ^= 0x20;
    PatchDecoder decoder(writeBase(changed), static_cast<qint64>(fresh.size()));
    EXPECT_FALSE(decode(decoder, patch));
    EXPECT_FALSE(decoder.complete());
}

TEST_F(PatchDecoderRefusal, AMissingBaseOrASinkThatStopsEndsTheDecoding) {
    PatchDecoder missing(QString::fromStdString((folder.path() / "none.dat").string()),
                         static_cast<qint64>(fresh.size()));
    EXPECT_FALSE(decode(missing, patch));

    PatchDecoder stopped(writeBase(base), static_cast<qint64>(fresh.size()));
    EXPECT_FALSE(stopped.feed(patch, [](const char*, qsizetype) { return false; }));
    EXPECT_FALSE(stopped.complete());
}

} // namespace
