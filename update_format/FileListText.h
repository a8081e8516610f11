#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::update_format {

//! \return the text of the file list \p bytes in UTF-8, the form every reader parses: a list
//! whose lines up to its version line are valid UTF-8 as it is, any other one converted from
//! the local 8-bit encoding (the ANSI code page); what follows the version line, which no
//! reader parses, stays as it was. Nothing when the list is neither.
std::optional<std::string> fileListAsUtf8(std::string_view bytes);

} // namespace kelo::update_format
