// The frame check in front of the patch decoder: frames signed here, then served as they are or
// spoilt, fed in pieces of every size. Only whole signed frames that begin with the zstd frame
// magic are handed on, in order; nothing after a refusal; and the reader ends complete exactly
// when every signed frame came as signed.
#include "FuzzCheck.h"
#include "SignedFrameReader.h"
#include "kelo/platform/Sha256.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace kelo::update_format;

namespace {

std::string sha256Hex(std::string_view bytes) {
    kelo::platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// Reads the input from its front: the layout below, byte by byte, zero once it is used up.
struct InputBytes {
    std::string_view rest;
    std::uint8_t next() {
        if (rest.empty())
            return 0;
        const auto byte = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return byte;
    }
};

} // namespace

// Input: flags (bit 0: each frame begins with the magic; bits 1-2: none, a flipped byte, a cut,
// a byte more), the frame count - 1 (mod 4), each frame's size - 1 (two bytes, mod 4096), where
// the spoiling goes (two bytes), a seed for the piece sizes, then the frames' bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::uint8_t flags = input.next();
    const std::size_t count = 1 + input.next() % 4;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t low = input.next();
        sizes.push_back(1 + (low | std::size_t(input.next()) << 8) % 4096);
    }
    const std::size_t low = input.next();
    const std::size_t spoilAt = low | std::size_t(input.next()) << 8;
    std::uint32_t seed = input.next() | 1u;

    // The signed frames: the input's bytes, each frame as long as asked or what is left.
    std::vector<std::string> frames;
    std::vector<SignedFrame> records;
    std::string_view bytes = input.rest;
    for (const std::size_t wanted : sizes) {
        if (bytes.empty())
            break;
        std::string frame(bytes.substr(0, wanted));
        bytes.remove_prefix(frame.size());
        if (flags & 1)
            frame.replace(0, std::min<std::size_t>(4, frame.size()),
                          kZstdFrameMagic.substr(0, std::min<std::size_t>(4, frame.size())));
        records.push_back({static_cast<std::int64_t>(frame.size()), sha256Hex(frame)});
        frames.push_back(std::move(frame));
    }
    std::string signedBytes;
    for (const std::string& frame : frames)
        signedBytes += frame;

    std::string wire = signedBytes;
    switch ((flags >> 1) & 3) {
    case 1:
        if (!wire.empty())
            wire[spoilAt % wire.size()] ^= static_cast<char>(1 + (flags >> 3) % 255);
        break;
    case 2:
        wire.resize(wire.empty() ? 0 : spoilAt % wire.size());
        break;
    case 3:
        wire.insert(wire.empty() ? 0 : spoilAt % (wire.size() + 1), 1, static_cast<char>(flags));
        break;
    default:
        break;
    }

    SignedFrameReader reader(records);
    std::size_t handed = 0;
    bool refused = false;
    const auto sink = [&](std::string_view frame) {
        KELO_FUZZ_CHECK(!refused);
        KELO_FUZZ_CHECK(handed < frames.size());
        KELO_FUZZ_CHECK(frame == frames[handed]);
        KELO_FUZZ_CHECK(frame.starts_with(kZstdFrameMagic));
        ++handed;
        return true;
    };
    for (std::string_view rest = wire; !rest.empty();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(rest.size(), 1 + (seed >> 16) % 5000);
        const bool fed = reader.feed(rest.substr(0, piece), sink);
        KELO_FUZZ_CHECK(fed || !reader.complete());
        // A refusal is for good.
        KELO_FUZZ_CHECK(!refused || !fed);
        refused = refused || !fed;
        rest.remove_prefix(piece);
    }

    const bool allMagic = std::all_of(frames.begin(), frames.end(), [](const std::string& frame) {
        return frame.starts_with(kZstdFrameMagic);
    });
    // Complete only when the signed bytes came, and always then.
    KELO_FUZZ_CHECK(reader.complete() == (wire == signedBytes && allMagic));
    KELO_FUZZ_CHECK(reader.complete() == (handed == frames.size() && !refused));
    return 0;
}
