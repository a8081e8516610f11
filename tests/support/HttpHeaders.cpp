#include "kelo/test/HttpHeaders.h"

#include <strings.h>

namespace kelo::test {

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
