/*
 * Converts between UTF-8 and UTF-16 with MultiByteToWideChar and WideCharToMultiByte, each in two
 * passes: first to learn the length, then into a buffer of exactly that size. Only pathToWide
 * rejects invalid UTF-8; the general conversions let the system substitute.
 */
#include "WideText.h"

#include <windows.h>

namespace kelo::platform::detail {

namespace {

std::wstring toWide(UINT codePage, std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // No MB_ERR_INVALID_CHARS flag here, so invalid bytes are replaced rather than failing the
    // call.
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

} // namespace

std::wstring utf8ToWide(std::string_view text) {
    return toWide(CP_UTF8, text);
}

std::string wideToUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::optional<std::wstring> pathToWide(std::string_view path) {
    // An empty path maps to an empty wide string, not to nothing, because a zero-length input
    // would make the length call fail.
    if (path.empty())
        return std::wstring();
    const int size = static_cast<int>(path.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    // With MB_ERR_INVALID_CHARS an invalid sequence makes the count zero, which is reported as no
    // path.
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), length);
    return wide;
}

std::string wideToPath(std::wstring_view path) {
    return wideToUtf8(path);
}

} // namespace kelo::platform::detail
