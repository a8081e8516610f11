#pragma once

#include <cstddef>
#include <string_view>

namespace kelo::platform::detail {

// \return whether \p a and \p b are equal when ASCII letters are compared ignoring case; every
// other byte, whatever the locale, stands for itself.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace kelo::platform::detail
