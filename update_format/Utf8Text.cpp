/*
 * Walks UTF-8 one sequence at a time, decoding each code point and counting one UTF-16 unit, or
 * two above U+FFFF.
 */
#include "Utf8Text.h"

#include <cstdint>

namespace kelo::update_format {

std::optional<std::size_t> utf16UnitsOfUtf8(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A stray continuation byte or a lead of 0xF8 and above gets length 0 and fails.
        const std::size_t length = c < 0x80           ? 1
                                   : (c >> 5) == 0x6  ? 2
                                   : (c >> 4) == 0xE  ? 3
                                   : (c >> 3) == 0x1E ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // 0x7F >> length keeps the lead's payload bits: 0x0F for length 3.
        std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        // The least point each length may carry, so an overlong 0xC0 0x80 decodes to 0 and is
        // refused.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        units += point >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

} // namespace kelo::update_format
