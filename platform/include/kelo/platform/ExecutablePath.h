#pragma once

#include <string>

namespace kelo::platform {

//! \return the full path of the running executable in the native path syntax, or an empty
//! text when it cannot be found. Like every path of the layer it is the file system's bytes
//! on POSIX and UTF-8 on Windows.
std::string ownExecutablePath();

//! \return the native folder separator of the platform ("/" or "\\").
char nativeSeparator();

} // namespace kelo::platform
