#pragma once

#include "SignedList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::publisher {

//! A file's patch or compressed form: its zstd frames one after the other, and their sizes.
struct PackedFile {
    std::string bytes;
    std::vector<std::int64_t> frameSizes;
};

//! \return \p file compressed as zstd frames of update_format::kPatchFrameBytes of the file
//! each; with \p base, every frame is a patch against the base's bytes that
//! update_format::patchReference names. Nothing when compression fails.
std::optional<PackedFile> packFile(std::string_view file,
                                   std::optional<std::string_view> base = std::nullopt);

//! \return the manifest's record of \p form, its size and SHA-256 and each frame's, as a patch
//! against the installed file whose SHA-256 is \p baseSha256Hex, or compressed when empty.
update_format::SignedPacking signedPacking(const PackedFile& form, std::string baseSha256Hex);

} // namespace kelo::publisher
