#pragma once

#include <string>

namespace kelo::platform {

//! \return the product version text that the executable file \p path carries, or
//! an empty text when the file is missing or carries none.
std::string fileProductVersion(const std::string& path);

} // namespace kelo::platform
