#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::applier {

//! Text in the locale's multibyte encoding (the "ANSI code page" of the file list) and its
//! wide form. Both conversions fail instead of guessing at a sequence they cannot read.

//! \return \p text as wide characters, or nothing when it holds an invalid sequence.
std::optional<std::wstring> localToWide(std::string_view text);

//! \return \p text in the locale's encoding, or nothing when a character has no form there.
std::optional<std::string> wideToLocal(std::wstring_view text);

//! \return the number of UTF-16 code units \p text takes, the unit the applier's limits count.
std::size_t utf16Length(std::wstring_view text);

} // namespace kelo::applier
