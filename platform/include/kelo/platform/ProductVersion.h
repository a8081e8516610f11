#pragma once

#include <string>

namespace kelo::platform {

//! \return the product version text that the executable file \p path carries, or
//! an empty text when the file is missing or carries none.
//! On ELF files this is the "version" member of the package-metadata note
//! (".note.package", as written by "ld --package-metadata"); on Windows programs (read on
//! either side) the "ProductVersion" of the version resource's string table 040904e4.
std::string fileProductVersion(const std::string& path);

} // namespace kelo::platform
