#include "PatchDecoder.h"

#include "PatchFrames.h"

// For ZSTD_d_stableOutBuffer: decoding straight into our frame buffer saves a copy of the file.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>

PatchDecoder::PatchDecoder(const QString& basePath, qint64 resultSize,
                           std::vector<kelo::update_format::SignedFrame> frames)
    : context_(ZSTD_createDCtx()), frames_(std::move(frames)), resultSize_(resultSize),
      // One frame's output at most, not zero-filled; a frame that claims more fails to decode.
      frameBytes_(static_cast<std::size_t>(
          std::clamp<qint64>(resultSize, 1, kelo::update_format::kPatchFrameBytes))),
      frameOutput_(std::make_unique_for_overwrite<char[]>(frameBytes_)) {
    // Every frame fits the window that the publisher gives patches; a larger one is no patch
    // of ours and would only cost memory. The decoder writes each frame into frameOutput_,
    // which is its window too, instead of a window of its own.
    if (!context_ ||
        ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax,
                                            kelo::update_format::kPatchWindowLog)) ||
        ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_stableOutBuffer, 1)))
        failed_ = true;
    if (!basePath.isEmpty()) {
        base_.setFileName(basePath);
        if (base_.open(QIODevice::ReadOnly))
            baseSize_ = base_.size();
        else
            failed_ = true;
    }
}

PatchDecoder::~PatchDecoder() {
    ZSTD_freeDCtx(context_);
}

// Maps the base bytes the next frame refers to; a compressed file's frames refer to none.
bool PatchDecoder::beginFrame() {
    if (!base_.isOpen())
        return true;
    const kelo::update_format::PatchReference part =
        kelo::update_format::patchReference(baseSize_, frame_);
    if (part.size == 0)
        return true;
    // Mapped, not read: the decoder reads only what its matches name, straight from the page
    // cache, and the previous frame's part is let go first.
    if (reference_)
        base_.unmap(reference_);
    reference_ = base_.map(part.offset, part.size);
    return reference_ && !ZSTD_isError(ZSTD_DCtx_refPrefix(context_, reference_,
                                                           static_cast<std::size_t>(part.size)));
}

bool PatchDecoder::feed(QByteArrayView data, const Sink& sink) {
    if (failed_)
        return false;
    failed_ = !frames_.feed(std::string_view(data.data(), static_cast<std::size_t>(data.size())),
                            [&](std::string_view frame) { return decodeFrame(frame, sink); });
    return !failed_;
}

// A signed frame must hold exactly one zstd frame: the frame count decides which part of the
// base the next one refers to.
bool PatchDecoder::decodeFrame(std::string_view frame, const Sink& sink) {
    if (!beginFrame())
        return false;
    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    std::size_t framePos = 0;
    for (;;) {
        // The same buffer for the whole frame, as the decoder requires; it only moves pos.
        ZSTD_outBuffer out{frameOutput_.get(), frameBytes_, framePos};
        const std::size_t taken = in.pos;
        const std::size_t left = ZSTD_decompressStream(context_, &out, &in);
        const std::size_t fresh = out.pos - framePos;
        if (ZSTD_isError(left) || static_cast<qint64>(fresh) > resultSize_ - produced_ ||
            (fresh > 0 && !sink(frameOutput_.get() + framePos, static_cast<qsizetype>(fresh))))
            return false;
        produced_ += static_cast<qint64>(fresh);
        framePos = out.pos;
        if (left == 0)
            break;
        // Cut short, or more output than a frame may have.
        if (fresh == 0 && in.pos == taken)
            return false;
    }
    ++frame_;
    return in.pos == in.size;
}

bool PatchDecoder::complete() const {
    return !failed_ && frames_.complete() && produced_ == resultSize_;
}
