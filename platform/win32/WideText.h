#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::platform::detail {

// Conversions at the edge of the wide-character Windows API.

// \return \p text (UTF-8) as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring utf8ToWide(std::string_view text);

// \return \p text (UTF-16) as UTF-8.
std::string wideToUtf8(std::wstring_view text);

// Paths are UTF-8 on this side of the layer, whatever the ANSI code page: file lists carry
// UTF-8 names, and every file is opened through its UTF-16 name, so that a name the code
// page cannot spell (or spells as another name) still names its own file.

// \return \p path as UTF-16, or nothing when it is no valid UTF-8: a sequence that cannot
// be read names no file.
std::optional<std::wstring> pathToWide(std::string_view path);

// \return \p path (UTF-16) as UTF-8.
std::string wideToPath(std::wstring_view path);

} // namespace kelo::platform::detail
