#pragma once

#include "ElfPackageNote.h"

#include <optional>
#include <string>

namespace kelo::platform::detail {

//! The most bytes of a resource section read from one file, whatever its headers ask for.
inline constexpr std::uint64_t maxResourceBytes = 16 << 20;

//! \return the "ProductVersion" string of the version resource's string table 040904e4 of
//! the Windows (PE) executable \p file, as UTF-8 up to its first NUL, or nothing. Lets the
//! tools on this side read the version a Windows client carries, as Windows'
//! VerQueryValueW would. Reads the headers and at most maxResourceBytes of resources.
std::optional<std::string> versionResourceProductVersion(ByteSource& file);

} // namespace kelo::platform::detail
