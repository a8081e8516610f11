#pragma once

#include <string_view>
#include <vector>

namespace kelo::update_format {

//! \return the lines of \p text without their '\n'; a last line without one counts too, an
//! empty text has none. The views point into \p text.
std::vector<std::string_view> splitLines(std::string_view text);

//! \return the fields of \p line between single blanks, empty ones included (so "a  b" has
//! three and "" one). The views point into \p line.
std::vector<std::string_view> splitFields(std::string_view line);

} // namespace kelo::update_format
