#pragma once

#include <optional>
#include <string>

namespace kelo::platform::detail {

// \return the whole content of a small file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces the content of \p path so that a reader sees either the old or the new
// content, never a mix: the new content goes to a file beside it that is then
// renamed over it. The file keeps its permissions; a new file is created, but never
// its folder.
bool replaceFileContent(const std::string& path, const std::string& content);

} // namespace kelo::platform::detail
