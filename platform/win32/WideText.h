#pragma once

#include <string>
#include <string_view>

namespace kelo::platform::detail {

// Conversions at the edge of the wide-character Windows API.

// \return \p text (UTF-8) as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring utf8ToWide(std::string_view text);

// \return \p text (UTF-16) as UTF-8.
std::string wideToUtf8(std::wstring_view text);

} // namespace kelo::platform::detail
