/*
 * Converts and measures text in the process's locale encoding. It uses the C multibyte functions,
 * iconv for conversion to UTF-8, and a plain count for UTF-16 units. Each function depends only on
 * its arguments and the current locale.
 */
#include "kelo/platform/MultiByteText.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>

namespace kelo::platform {

int compareMultiByte(const std::string& a, const std::string& b) {
    // Byte order is the order of character codes in the multibyte encodings in use
    // (lead bytes sort above single bytes); strcmp compares bytes as unsigned.
    const int result = std::strcmp(a.c_str(), b.c_str());
    // strcmp stops at the first NUL, so bytes after an embedded zero never count; the sign is
    // reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Keeps the longest prefix of whole characters that fits in maxBytes, never splitting one: in a
// UTF-8 locale, "aé" (61 C3 A9) with maxBytes 2 gives "a". The text ends at its first NUL.
std::string copyMultiByteBounded(const std::string& text, std::size_t maxBytes) {
    std::mbstate_t state{};
    const std::size_t length = std::strlen(text.c_str());
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t n = std::mbrlen(text.c_str() + pos, length - pos, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not a character of the encoding: it stands for itself, one byte.
            n = 1;
            state = std::mbstate_t{};
        }
        if (n == 0 || pos + n > maxBytes)
            break;
        pos += n;
    }
    return text.substr(0, pos);
}

std::string localToUtf8(const std::string& text) {
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 || text.empty())
        return text;
    iconv_t converter = ::iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;

    std::string out;
    // iconv takes a non-const input pointer, hence the copy.
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // E2BIG only means the buffer filled; it was flushed above and the loop goes on. Any other
        // error, such as an invalid or incomplete sequence, emits U+FFFD and skips one input byte.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte that is no character of the local encoding.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    return out;
}

std::optional<std::wstring> localToWide(std::string_view text) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c = 0;
        std::size_t used = std::mbrtowc(&c, next, left, &state);
        // Any invalid or incomplete sequence fails the whole conversion; an embedded NUL is kept
        // as L'\0' and consumes one byte.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2))
            return std::nullopt;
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
        // A character the locale cannot encode fails the whole conversion.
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

} // namespace kelo::platform
