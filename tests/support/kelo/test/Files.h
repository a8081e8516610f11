#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::test {

//! Writes bytes to a file, creating its parent folders and replacing any earlier content.
//! \throw std::runtime_error when the file cannot be written.
void writeFile(const std::filesystem::path& file, std::string_view content);
void writeBytes(const std::filesystem::path& file, std::span<const std::uint8_t> content);

//! \return The whole content of a file, byte for byte.
//! \throw std::runtime_error when the file cannot be read.
std::string readFile(const std::filesystem::path& file);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

} // namespace kelo::test
