#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::publisher {

//! \return \p file compressed as zstd frames of update_format::kPatchFrameBytes of the file
//! each; with \p base, every frame is a patch against the base's bytes that
//! update_format::patchReference names. Nothing when compression fails.
std::optional<std::string> packFile(std::string_view file,
                                    std::optional<std::string_view> base = std::nullopt);

} // namespace kelo::publisher
