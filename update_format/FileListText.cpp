#include "FileListText.h"

#include "Utf8Text.h"

#include "kelo/platform/MultiByteText.h"
#include "kelo/platform/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace kelo::update_format {

namespace {

// Wide characters are UTF-16 units on Windows and code points elsewhere.
std::optional<std::string> wideToUtf8(std::wstring_view wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t point = static_cast<std::uint32_t>(wide[i]);
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < wide.size()) {
            const auto low = static_cast<std::uint32_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return std::nullopt;
        platform::appendUtf8(out, point);
    }
    return out;
}

} // namespace

std::optional<std::string> fileListAsUtf8(std::string_view bytes) {
    // "#", LF and the blank are single bytes in UTF-8 and in the ANSI code pages alike, so the
    // version line is found before the encoding is known.
    const std::size_t mark = bytes.find('#');
    const std::size_t end = mark == std::string_view::npos
                                ? bytes.size()
                                : std::min(bytes.find('\n', mark), bytes.size());
    const std::string_view head = bytes.substr(0, end);
    if (isValidUtf8(head))
        return std::string(bytes);
    const std::optional<std::wstring> wide = platform::localToWide(head);
    if (!wide)
        return std::nullopt;
    std::optional<std::string> text = wideToUtf8(*wide);
    if (text)
        text->append(bytes.substr(end));
    return text;
}

} // namespace kelo::update_format
