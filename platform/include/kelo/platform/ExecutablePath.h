#pragma once

#include <string>

namespace kelo::platform {

//! \return the full path of the running executable in the native path syntax and
//! the local 8-bit encoding, or an empty text when it cannot be found.
std::string ownExecutablePath();

//! \return the native folder separator of the platform ("/" or "\\").
char nativeSeparator();

} // namespace kelo::platform
