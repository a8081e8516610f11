#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelo::update_format {

//! \return the number of UTF-16 code units \p text (UTF-8) takes, the unit of the Windows
//! path limits, or nothing when \p text is not valid UTF-8 (overlong forms, surrogates and
//! code points above U+10FFFF are invalid).
std::optional<std::size_t> utf16UnitsOfUtf8(std::string_view text);

//! \return whether \p text is valid UTF-8.
inline bool isValidUtf8(std::string_view text) {
    return utf16UnitsOfUtf8(text).has_value();
}

} // namespace kelo::update_format
