#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelo::platform::detail {

// \return the whole number a profile value starts with (after blanks and tabs, with an
// optional sign), or \p defaultValue when it starts with none. The arithmetic is 32-bit and
// wraps, as the native reader does, so that callers may take the result as unsigned.
template <typename Char> int profileNumber(std::basic_string_view<Char> value, int defaultValue) {
    std::size_t pos = 0;
    while (pos < value.size() && (value[pos] == Char(' ') || value[pos] == Char('\t')))
        ++pos;
    bool negative = false;
    if (pos < value.size() && (value[pos] == Char('+') || value[pos] == Char('-'))) {
        negative = value[pos] == Char('-');
        ++pos;
    }
    const auto isDigit = [&](std::size_t at) {
        return at < value.size() && value[at] >= Char('0') && value[at] <= Char('9');
    };
    if (!isDigit(pos))
        return defaultValue;
    std::uint32_t number = 0;
    for (; isDigit(pos); ++pos)
        number = number * 10u + static_cast<std::uint32_t>(value[pos] - Char('0'));
    if (negative)
        number = 0u - number;
    return static_cast<int>(number);
}

// \return whether \p text holds nothing that would end a profile line (CR, LF or NUL).
inline bool fitsOnOneProfileLine(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace kelo::platform::detail
