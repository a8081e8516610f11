#include "DumpStorePath.h"

#include <algorithm>
#include <stdexcept>

namespace kelo::collector {

std::filesystem::path dumpStorePath(const std::filesystem::path& store, const std::string& sha256) {
    // The name comes from the database: it must not be able to point outside the store.
    const bool hex = sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) {
        throw std::invalid_argument("not a SHA-256: " + sha256);
    }
    return store / sha256.substr(0, 2) / sha256.substr(2, 2) / (sha256 + ".dmp");
}

} // namespace kelo::collector
