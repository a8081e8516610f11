/*
 * Converts between the locale's multibyte encoding and wide text using the C library's restartable
 * conversions, carrying one mbstate_t through each string. It also counts UTF-16 units for the
 * applier's limits.
 */
#include "LocalText.h"

#include <climits>
#include <cstdint>
#include <cwchar>

namespace kelo::applier {

std::optional<std::wstring> localToWide(std::string_view text) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c = 0;
        std::size_t used = std::mbrtowc(&c, next, left, &state);
        // -2 means the text ends inside a sequence, which is treated as invalid like -1.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2))
            return std::nullopt;
        // mbrtowc returns 0 for a NUL byte; advancing by one keeps it as a wide zero and keeps the
        // loop moving.
        if (used == 0) // an embedded NUL
            used = 1;
        wide.push_back(c);
        next += used;
        left -= used;
    }
    return wide;
}

std::optional<std::string> wideToLocal(std::wstring_view text) {
    std::string local;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : text) {
        const std::size_t used = std::wcrtomb(bytes, c, &state);
        if (used == static_cast<std::size_t>(-1))
            return std::nullopt;
        local.append(bytes, used);
    }
    return local;
}

std::size_t utf16Length(std::wstring_view text) {
    std::size_t units = 0;
    for (wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

} // namespace kelo::applier
