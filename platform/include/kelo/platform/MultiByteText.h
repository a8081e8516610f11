#pragma once

#include <cstddef>
#include <string>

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

} // namespace kelo::platform
