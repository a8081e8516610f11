#include "FilePacking.h"

#include "PatchFrames.h"

#include "kelo/platform/Sha256.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kelo::publisher {

namespace {

// The strongest level for small files; larger ones take a level that stays well under a
// second per MiB, with long distance matching finding what moved.
int levelFor(std::size_t bytes) {
    return bytes <= (1u << 20) ? 19 : 12;
}

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// Frame \p frame of \p file, compressed, or patched against its part of \p base.
std::optional<std::string> packFrame(ZSTD_CCtx* cctx, std::string_view file,
                                     std::optional<std::string_view> base, std::size_t frame) {
    const auto frameBytes = static_cast<std::size_t>(update_format::kPatchFrameBytes);
    const std::size_t at = frame * frameBytes;
    const std::string_view part = file.substr(at, std::min(frameBytes, file.size() - at));
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, levelFor(file.size()));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    if (base) {
        const update_format::PatchReference reference = update_format::patchReference(
            static_cast<std::int64_t>(base->size()), static_cast<std::int64_t>(frame));
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, update_format::kPatchWindowLog);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
        if (reference.size > 0 &&
            ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, base->data() + reference.offset,
                                             static_cast<std::size_t>(reference.size))))
            return std::nullopt;
    }
    std::string packed(ZSTD_compressBound(part.size()), '\0');
    const std::size_t written =
        ZSTD_compress2(cctx, packed.data(), packed.size(), part.data(), part.size());
    if (ZSTD_isError(written))
        return std::nullopt;
    packed.resize(written);
    return packed;
}

} // namespace

std::optional<PackedFile> packFile(std::string_view file, std::optional<std::string_view> base) {
    const auto frameBytes = static_cast<std::size_t>(update_format::kPatchFrameBytes);
    // An empty file is one empty frame, so that every form has at least one.
    const std::size_t frames =
        std::max<std::size_t>(1, (file.size() + frameBytes - 1) / frameBytes);
    // Frames are independent, so a large file's are packed on every core, at most 8: each
    // worker holds a context of its own (56 MiB at level 12 with long-distance matching) and
    // its frame's output (at most 32 MiB).
    const std::size_t workers =
        std::min<std::size_t>({frames, std::max(1u, std::thread::hardware_concurrency()), 8});
    std::vector<std::optional<std::string>> parts(frames);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
        for (std::size_t frame; (frame = next++) < frames;)
            parts[frame] = context ? packFrame(context.get(), file, base, frame) : std::nullopt;
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < workers; ++i)
            helpers.emplace_back(work);
        work();
    }
    PackedFile packed;
    for (const std::optional<std::string>& part : parts) {
        if (!part)
            return std::nullopt;
        packed.bytes += *part;
        packed.frameSizes.push_back(static_cast<std::int64_t>(part->size()));
    }
    return packed;
}

update_format::SignedPacking signedPacking(const PackedFile& form, std::string baseSha256Hex) {
    const auto sha256Of = [](std::string_view bytes) {
        platform::Sha256 hash;
        hash.update(bytes.data(), bytes.size());
        return hash.hexDigest();
    };
    update_format::SignedPacking record{static_cast<std::int64_t>(form.bytes.size()),
                                        sha256Of(form.bytes),
                                        std::move(baseSha256Hex),
                                        {}};
    std::size_t at = 0;
    for (const std::int64_t size : form.frameSizes) {
        const auto bytes = static_cast<std::size_t>(size);
        record.frames.push_back({size, sha256Of(std::string_view(form.bytes).substr(at, bytes))});
        at += bytes;
    }
    return record;
}

} // namespace kelo::publisher
