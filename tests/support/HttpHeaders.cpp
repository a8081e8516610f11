/*
 * Splits an HTTP head into name and value pairs and looks them up without regard to case; the
 * client and the raw server both use these helpers.
 */
#include "kelo/test/HttpHeaders.h"

#include <strings.h>

namespace kelo::test {

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Skips the first line (request or status line) and any line without a colon. Names keep their
// spelling and values are trimmed of spaces and tabs.
HttpHeaderList parseHeaderLines(std::string_view head) {
    HttpHeaderList headers;
    auto lineEnd = head.find("\r\n");
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)),
                                 trimBlanks(line.substr(colon + 1)));
        }
    }
    return headers;
}

std::optional<std::string> findHeader(const HttpHeaderList& headers, std::string_view name) {
    for (const auto& [headerName, value] : headers) {
        // The length test comes first so strncasecmp compares whole names. For a repeated header
        // the first matching entry wins.
        if (headerName.size() == name.size() &&
            strncasecmp(headerName.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace kelo::test
