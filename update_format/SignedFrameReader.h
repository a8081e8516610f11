#pragma once

#include "PatchFrames.h"
#include "SignedList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::platform {
class Sha256;
} // namespace kelo::platform

namespace kelo::update_format {

//! A frame of a patch or compressed file is at most this large on the wire: a client holds a
//! whole frame to check it before anything decodes it.
inline constexpr std::int64_t kMaxFrameWireBytes = kPatchFrameBytes;
//! The first four bytes of every zstd frame the decoder may see (0xFD2FB528, little-endian);
//! the legacy formats and skippable frames begin otherwise.
inline constexpr std::string_view kZstdFrameMagic = "\x28\xB5\x2F\xFD";

//! \return an empty text when \p form of a file of \p fileSize bytes can be read frame by
//! frame: it records one frame per kPatchFrameBytes of the file (one for an empty file), each
//! of 1 to kMaxFrameWireBytes bytes, together its size. Otherwise why not; the whole file is
//! fetched in its place.
std::string framedFormProblem(const SignedPacking& form, std::int64_t fileSize);

//! Cuts a patch or compressed file, fed piece by piece as it arrives, at its signed frames and
//! hands on each frame whole, only once its bytes are the signed ones and begin with the zstd
//! frame magic: a decoder behind it reads only what the update key's holder signed. Holds at
//! most one frame.
class SignedFrameReader {
public:
    //! Receives one checked frame; \return false to stop.
    using FrameSink = std::function<bool(std::string_view frame)>;

    //! \p frames: the form's signed frames (see framedFormProblem).
    explicit SignedFrameReader(std::vector<SignedFrame> frames);
    ~SignedFrameReader();
    SignedFrameReader(const SignedFrameReader&) = delete;
    SignedFrameReader& operator=(const SignedFrameReader&) = delete;

    //! Takes \p data, the next bytes of the form. \return false when a frame is not the signed
    //! one, the input goes on past the last frame, or \p sink stopped; from then on nothing is
    //! handed on.
    bool feed(std::string_view data, const FrameSink& sink);

    //! \return true when every signed frame was handed on.
    bool complete() const;

private:
    bool frameEnds(std::string_view frame, const FrameSink& sink);

    std::vector<SignedFrame> frames_;
    std::size_t next_ = 0;
    std::string held_; //!< of the frame next_, what arrived so far
    std::unique_ptr<platform::Sha256> digest_;
    bool failed_ = false;
};

} // namespace kelo::update_format
