#pragma once

#include <string_view>

namespace kelo::update_format {

//! \return true when \p text is a version string: three single digits and a four-digit
//! build number, separated by commas, e.g. "0,9,0,0190", nothing around it.
bool isVersionString(std::string_view text);

} // namespace kelo::update_format
