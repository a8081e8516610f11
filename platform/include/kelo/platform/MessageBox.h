#pragma once

#include <string>

namespace kelo::platform {

//! Shows a modal notice with one OK button and no owner window, and returns when
//! it is dismissed. Used by programs that have no toolkit of their own.
void showNotice(const std::string& caption, const std::string& text);

} // namespace kelo::platform
