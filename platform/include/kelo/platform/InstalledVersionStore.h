#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelo::platform {

//! The per-user record of the installed client version, the one the launcher reads
//! through its native settings store under "version/current_version".

//! \return the file that holds the record (the launcher's native settings file;
//! on POSIX "$XDG_CONFIG_HOME/Orvent/Kelo.conf", by default in "$HOME/.config").
std::string installedVersionStorePath();

//! Writes \p version (UTF-8) as the installed version, so that the launcher reads
//! back exactly this text; every other line of the store stays as it was, and the
//! store is replaced as a whole. \return false, writing nothing, when the store
//! itself is missing or cannot be written.
bool writeInstalledVersion(const std::string& version);

//! \return the installed version as the launcher reads it, or nothing when there is
//! none or the stored value is no single text (an unquoted "0,9,0,0182" is a list).
std::optional<std::string> readInstalledVersion();

//! Records \p sequence, the sequence number of the signed update list applied last, beside
//! the installed version under a key the launcher's version lookup never reads; every other
//! line stays. \return false, writing nothing, when the store is missing or cannot be written.
bool writeUpdateSequence(std::uint64_t sequence);

//! \return the recorded update sequence number, or nothing when none is recorded or the
//! record is no decimal number.
std::optional<std::uint64_t> readUpdateSequence();

//! Records \p sequence, the highest sequence number of a signed manifest this installation has
//! verified, offered or not, beside the installed version; every other line stays.
//! \return false, writing nothing, when the store is missing or cannot be written.
bool writeSeenSequence(std::uint64_t sequence);

//! \return the highest verified sequence number recorded, or nothing when none is recorded or
//! the record is no decimal number.
std::optional<std::uint64_t> readSeenSequence();

//! Records \p hex, the installation's rollout number as hex digits, beside the installed
//! version; every other line stays. The number stays on this machine: never log or send it.
//! \return false, writing nothing, when the store is missing or cannot be written.
bool writeRolloutNumber(const std::string& hex);

//! \return the recorded rollout number's text as written, or nothing when none is recorded.
std::optional<std::string> readRolloutNumber();

} // namespace kelo::platform
