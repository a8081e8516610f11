/*
 * Checks a file list path against the shared rule and returns the first problem it finds, in this
 * order: encoding, forbidden bytes, a leading slash, each slash-separated component, then length
 * in UTF-16 units.
 */
#include "EntryPathRule.h"

#include "Utf8Text.h"

namespace kelo::update_format {

std::optional<std::string> entryPathProblem(std::string_view path) {
    if (path.empty())
        return "the path is empty";
    // Validity is settled first; the byte tests below look only at ASCII values, so the bytes of
    // multi-byte characters pass them.
    const std::optional<std::size_t> units = utf16UnitsOfUtf8(path);
    if (!units)
        return "the path is not valid UTF-8";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return "the path holds a control character";
        if (c == ' ')
            return "the path holds a blank";
        if (c == '#')
            return "the path holds \"#\"";
        if (c == '\\')
            return "the path holds a backslash";
        if (c == ':')
            return "the path holds a colon";
    }
    // Tested before the component loop, which would otherwise report a leading slash as an empty
    // component.
    if (path.front() == '/')
        return "the path is absolute";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        // Catches "a//b" and a trailing "a/".
        if (component.empty())
            return "the path has an empty component";
        if (component == "." || component == "..")
            return "the path has a \".\" or \"..\" component";
        if (end == path.size())
            break;
        start = end + 1;
    }
    // Length counts UTF-16 units, not bytes: 200 "é" are 400 bytes but 200 units and pass.
    if (*units > kMaxEntryPathUnits)
        return "the path is longer than 259 characters";
    return std::nullopt;
}

} // namespace kelo::update_format
