/*
 * Finds a module's file name by cutting its path after the last slash or backslash, and the module
 * for an address by scanning the list in order, first match winning.
 */
#include "Minidump.h"

namespace kelo::crash_analysis {

std::string MinidumpModule::fileName() const {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const MinidumpModule* Minidump::moduleAt(std::uint64_t address) const {
    for (const MinidumpModule& module : modules) {
        if (module.contains(address))
            return &module;
    }
    return nullptr;
}

} // namespace kelo::crash_analysis
