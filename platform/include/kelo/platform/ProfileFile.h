#pragma once

#include <string>

namespace kelo::platform {

//! Profile (INI) files with the Windows rules: section and key names compare
//! ignoring case; every line that is not touched stays as it was.

//! \return the value of \p key in \p section of the file \p path as an integer:
//! leading blanks are skipped, an optional sign and the leading decimal digits are
//! taken, in 32-bit arithmetic that wraps (so a caller may read the result as
//! unsigned); \p defaultValue when the file, section or key is missing or the value
//! does not start with a number.
int profileInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path);

//! \return the text of \p key in \p section, or \p defaultValue when it is missing.
std::string profileString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& path);

//! Sets \p key in \p section to \p value, creating the section and the file (never
//! its folder) when needed: an existing key keeps its line up to "=", a new key goes
//! after the last line of its section, a new section at the end. Texts with a line
//! break, a key with "=" or a section with "]" are refused (false, nothing written).
//! The file is replaced as a whole, never left half written; a link in its place is never
//! written through (false, nothing written).
//! \return true when the file was written.
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

} // namespace kelo::platform
