/*
 * Checks a version string against a fixed pattern, where 'd' takes any digit and each other
 * pattern character must match exactly.
 */
#include "VersionPattern.h"

namespace kelo::update_format {

bool isVersionString(std::string_view text) {
    constexpr std::string_view shape = "d,d,d,dddd";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != ',')
            return false;
    }
    return true;
}

} // namespace kelo::update_format
