#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelo::crash_analysis {

//! What the symbolizer and the stack walk need of a module's ELF or PE file.
struct ModuleImage {
    std::uint64_t preferredBase = 0;                           // where the file asks to be loaded
    std::vector<std::pair<std::uint64_t, std::uint64_t>> code; // [begin, end) from the base

    //! \return whether \p offset from the module's base lies in executable code.
    bool holdsCode(std::uint64_t offset) const;
};

//! \return the image of the ELF or PE file \p path; nothing when the file is neither, or
//! cannot be read.
std::optional<ModuleImage> readModuleImage(const std::string& path);

} // namespace kelo::crash_analysis
