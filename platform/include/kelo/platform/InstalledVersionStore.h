#pragma once

#include <optional>
#include <string>

namespace kelo::platform {

//! The per-user record of the installed client version, the one the launcher reads
//! through its native settings store under "version/current_version".

//! \return the file that holds the record (the launcher's native settings file).
std::string installedVersionStorePath();

//! Writes \p version as the installed version, so that the launcher reads back
//! exactly this text. \return false, writing nothing, when the store itself is
//! missing or cannot be written.
bool writeInstalledVersion(const std::string& version);

//! \return the installed version as stored, or nothing when there is none.
std::optional<std::string> readInstalledVersion();

} // namespace kelo::platform
