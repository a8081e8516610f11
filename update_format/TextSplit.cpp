/*
 * Cuts text into views without copying: lines at each '\n', fields at each single blank.
 */
#include "TextSplit.h"

#include <algorithm>

namespace kelo::update_format {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // find gives npos past the last '\n'; min clamps it to the size so an unterminated last
        // line is kept.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        // Pushing before this test makes "" one field and "a " two.
        if (end == line.size())
            return fields;
        start = end + 1;
    }
}

} // namespace kelo::update_format
