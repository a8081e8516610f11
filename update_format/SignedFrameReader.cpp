/*
 * Checks that a signed form's frame records fit its file, and cuts the incoming form into those
 * frames. framedFormProblem is meant to pass first; SignedFrameReader then collects each frame's
 * bytes, hashes them, and hands a frame to the sink only after its digest and zstd magic match.
 * complete() tells afterwards whether every frame arrived.
 */
#include "SignedFrameReader.h"

#include "kelo/platform/Sha256.h"

#include <algorithm>

namespace kelo::update_format {

std::string framedFormProblem(const SignedPacking& form, std::int64_t fileSize) {
    if (fileSize < 0)
        return "the file's size is negative";
    // One frame per started kPatchFrameBytes, at least one: 0 bytes or exactly 32 MiB give 1
    // frame, 32 MiB + 1 byte gives 2.
    const std::int64_t frames = std::max<std::int64_t>(
        1, fileSize / kPatchFrameBytes + (fileSize % kPatchFrameBytes != 0 ? 1 : 0));
    if (static_cast<std::int64_t>(form.frames.size()) != frames)
        return "it records " + std::to_string(form.frames.size()) + " frames, not " +
               std::to_string(frames);
    std::int64_t total = 0;
    for (const SignedFrame& frame : form.frames) {
        if (frame.size < 1 || frame.size > kMaxFrameWireBytes)
            return "a frame of " + std::to_string(frame.size) + " bytes";
        total += frame.size;
    }
    if (total != form.size)
        return "its frames add up to " + std::to_string(total) + " bytes, not " +
               std::to_string(form.size);
    return {};
}

SignedFrameReader::SignedFrameReader(std::vector<SignedFrame> frames)
    : frames_(std::move(frames)) {}

SignedFrameReader::~SignedFrameReader() = default;

bool SignedFrameReader::feed(std::string_view data, const FrameSink& sink) {
    while (!failed_ && !data.empty()) {
        // Bytes past the last frame, or a size outside 1 to kMaxFrameWireBytes, stop the reader
        // before anything is held.
        if (next_ == frames_.size() || frames_[next_].size < 1 ||
            frames_[next_].size > kMaxFrameWireBytes) {
            failed_ = true;
            break;
        }
        // Each frame gets a fresh digest, since frameEnds resets it once the frame is whole.
        if (!digest_)
            digest_ = std::make_unique<platform::Sha256>();
        const auto wanted = static_cast<std::size_t>(frames_[next_].size);
        // A 10-byte frame fed as 4 then 8 bytes: first 4 are held, then 6 complete it and the
        // remaining 2 start the next frame.
        const std::size_t take = std::min(wanted - held_.size(), data.size());
        const std::string_view piece = data.substr(0, take);
        data.remove_prefix(take);
        digest_->update(piece.data(), piece.size());
        // A frame that arrived in one piece is handed on from where it lies.
        if (held_.empty() && take == wanted) {
            failed_ = !frameEnds(piece, sink);
            continue;
        }
        if (held_.empty())
            held_.reserve(wanted);
        held_.append(piece);
        if (held_.size() == wanted) {
            failed_ = !frameEnds(held_, sink);
            held_.clear();
        }
    }
    return !failed_;
}

bool SignedFrameReader::frameEnds(std::string_view frame, const FrameSink& sink) {
    const std::string digest = digest_->hexDigest();
    digest_.reset();
    if (digest != frames_[next_].sha256Hex || !frame.starts_with(kZstdFrameMagic))
        return false;
    // The index moves on before the sink runs, so the next bytes are checked against the next
    // record whatever the sink does.
    ++next_;
    return sink(frame);
}

bool SignedFrameReader::complete() const {
    return !failed_ && next_ == frames_.size() && held_.empty();
}

} // namespace kelo::update_format
