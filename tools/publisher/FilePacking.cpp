#include "FilePacking.h"

#include "PatchFrames.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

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

} // namespace

std::optional<std::string> packFile(std::string_view file, std::optional<std::string_view> base) {
    const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
    if (!context)
        return std::nullopt;
    std::string packed;
    const auto frameBytes = static_cast<std::size_t>(update_format::kPatchFrameBytes);
    // An empty file is one empty frame, so that every form has at least one.
    for (std::size_t at = 0, frame = 0; at < file.size() || frame == 0; at += frameBytes, ++frame) {
        const std::string_view part = file.substr(at, std::min(frameBytes, file.size() - at));
        ZSTD_CCtx* cctx = context.get();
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
        const std::size_t bound = ZSTD_compressBound(part.size());
        const std::size_t before = packed.size();
        packed.resize(before + bound);
        const std::size_t written =
            ZSTD_compress2(cctx, packed.data() + before, bound, part.data(), part.size());
        if (ZSTD_isError(written))
            return std::nullopt;
        packed.resize(before + written);
    }
    return packed;
}

} // namespace kelo::publisher
