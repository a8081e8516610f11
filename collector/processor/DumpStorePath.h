#pragma once

#include <filesystem>
#include <string>

namespace kelo::collector {

//! \return where the dump store keeps the dump with this SHA-256 (64 lowercase hex digits):
//! <store>/ab/cd/<sha256>.dmp, the layout the intake writes.
//! \throw std::invalid_argument when \p sha256 is not such a text.
std::filesystem::path dumpStorePath(const std::filesystem::path& store, const std::string& sha256);

} // namespace kelo::collector
