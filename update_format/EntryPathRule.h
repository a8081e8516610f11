#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::update_format {

//! The longest entry path, in UTF-16 code units (the Windows path limit less its terminator).
inline constexpr std::size_t kMaxEntryPathUnits = 259;

//! The one rule for the path field of a file list entry, shared by the launcher, the applier
//! and the publisher. \p path is the field's raw bytes, read as UTF-8 whatever the locale.
//! \return nothing when the path is a safe relative path for every reader on every platform;
//! otherwise a short English reason. Refused: an empty path, invalid UTF-8, a leading "/",
//! an empty, "." or ".." component, a backslash, a colon, a blank, "#", a control character
//! (tab and NUL included) and more than kMaxEntryPathUnits UTF-16 units.
std::optional<std::string> entryPathProblem(std::string_view path);

} // namespace kelo::update_format
