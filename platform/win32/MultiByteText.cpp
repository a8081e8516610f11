#include "kelo/platform/MultiByteText.h"

#include "WideText.h"

#include <cstring>
#include <windows.h>

namespace kelo::platform {

int compareMultiByte(const std::string& a, const std::string& b) {
    // In the double-byte code pages a character's code is its lead byte followed by its trail
    // byte, so the order of character codes is the order of unsigned bytes.
    const int result = std::strcmp(a.c_str(), b.c_str());
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string copyMultiByteBounded(const std::string& text, std::size_t maxBytes) {
    const std::size_t length = std::strlen(text.c_str());
    std::size_t pos = 0;
    while (pos < length) {
        // A lead byte with its trail byte is one character; a lead byte at the very end
        // stands alone.
        const bool lead = ::IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[pos])) != FALSE;
        const std::size_t n = (lead && pos + 1 < length) ? 2 : 1;
        if (pos + n > maxBytes)
            break;
        pos += n;
    }
    return text.substr(0, pos);
}

std::string localToUtf8(const std::string& text) {
    if (text.empty())
        return text;
    const int size = static_cast<int>(text.size());
    // Without MB_ERR_INVALID_CHARS a byte that is no character becomes the code page's
    // replacement character.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return detail::wideToUtf8(wide);
}

std::optional<std::wstring> localToWide(std::string_view text) {
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> wideToLocal(std::wstring_view text) {
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    const UINT codePage = ::GetACP();
    // UTF-8 as the ANSI code page takes neither best-fit mapping nor a default character.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int length = ::WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0,
                                             nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, text.data(), size, out.data(), length, nullptr,
                          usedDefaultOut);
    return out;
}

std::size_t utf16Length(std::wstring_view text) {
    return text.size(); // wchar_t is a UTF-16 code unit on Windows
}

} // namespace kelo::platform
