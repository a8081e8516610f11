#pragma once

#include <cstdint>

namespace kelo::update_format {

//! How a file's patch or compressed form is cut: one zstd frame per this many bytes of the
//! file, so that a client never holds more than one frame's output and reference in memory.
inline constexpr std::int64_t kPatchFrameBytes = 32 * 1024 * 1024;
//! A frame of a patch refers to the base file's bytes from this far before to this far after
//! the frame's own place in the file.
inline constexpr std::int64_t kPatchReachBytes = 16 * 1024 * 1024;
//! The window that every frame fits in: its reference and its output (2^27 = 128 MiB, the
//! decoder's default limit).
inline constexpr int kPatchWindowLog = 27;

//! The part of a base file of \p baseSize bytes that frame \p frame refers to.
struct PatchReference {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

//! \return the base bytes the frame \p frame of a patch refers to.
inline PatchReference patchReference(std::int64_t baseSize, std::int64_t frame) {
    const std::int64_t start = frame * kPatchFrameBytes - kPatchReachBytes;
    const std::int64_t end = (frame + 1) * kPatchFrameBytes + kPatchReachBytes;
    const std::int64_t from = start < 0 ? 0 : (start > baseSize ? baseSize : start);
    const std::int64_t to = end > baseSize ? baseSize : end;
    return {from, to > from ? to - from : 0};
}

} // namespace kelo::update_format
