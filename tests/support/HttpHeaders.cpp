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

std::optional<std::string> findHeader(const HttpHeaderList& headers, std::string_view name) {
    for (const auto& [headerName, value] : headers) {
        if (headerName.size() == name.size() &&
            strncasecmp(headerName.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace kelo::test
