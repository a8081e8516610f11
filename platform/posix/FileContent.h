#pragma once

#include "RegularFile.h"

#include <optional>
#include <string>

namespace kelo::platform::detail {

// \return the whole content of a small regular file, or nothing when it cannot be read
// (a FIFO or device in its place is not read).
std::optional<std::string> readWholeFile(const std::string& path, Links links = Links::Follow);

// Writes all of \p content to \p fd, going on after interruptions. \return whether every
// byte was written.
bool writeAll(int fd, const std::string& content);

// Replaces the content of \p path so that a reader sees either the old or the new
// content, never a mix: the new content goes to a file beside it that is then
// renamed over it. The file keeps its permissions; a new file is created, but never
// its folder. A link at \p path is followed, or with Links::Refuse nothing is written.
bool replaceFileContent(const std::string& path, const std::string& content,
                        Links links = Links::Follow);

} // namespace kelo::platform::detail
