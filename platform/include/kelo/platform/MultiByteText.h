#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::platform {

//! Text in the local 8-bit encoding (the locale's multibyte code page). On POSIX that
//! is the encoding of the C library's current locale, so a program calls
//! setlocale(LC_ALL, "") first (Qt's application object does it).

//! Compares by character code, case-sensitively. \return <0, 0 or >0.
int compareMultiByte(const std::string& a, const std::string& b);

//! \return at most \p maxBytes of \p text, never ending inside a multibyte character.
std::string copyMultiByteBounded(const std::string& text, std::size_t maxBytes);

//! \return \p text converted from the local 8-bit encoding to UTF-8; a byte that is no
//! character of that encoding becomes U+FFFD.
std::string localToUtf8(const std::string& text);

//! \return \p text as wide characters, or nothing when it holds an invalid sequence: the
//! conversion fails instead of guessing at a sequence it cannot read.
std::optional<std::wstring> localToWide(std::string_view text);

//! \return \p text in the local 8-bit encoding, or nothing when a character has no form there.
std::optional<std::string> wideToLocal(std::wstring_view text);

//! \return the number of UTF-16 code units \p text takes (the unit of the Windows path and
//! field limits), whatever the width of wchar_t.
std::size_t utf16Length(std::wstring_view text);

} // namespace kelo::platform
