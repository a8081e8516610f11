#include "ServerAddress.h"

#include <charconv>

namespace kelo::crash {

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort) {
    ServerAddress address{std::string(), defaultPort};
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            rest = text.substr(colon);
        }
    }
    if (address.host.empty()) {
        return std::nullopt;
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || rest.size() < 2) {
            return std::nullopt;
        }
        unsigned port = 0;
        const auto digits = rest.substr(1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || end != digits.data() + digits.size() || port == 0 ||
            port > 65535) {
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

ServerAddress crashReportServer() {
    constexpr bool tls = std::string_view(KELO_CRASH_REPORT_URL_SCHEME) == "https";
    // A malformed build setting must not turn into some other host.
    ServerAddress address =
        parseServerAddress(KELO_CRASH_REPORT_HOST, tls ? 443 : 80)
            .value_or(ServerAddress{"", tls ? std::uint16_t{443} : std::uint16_t{80}});
    address.tls = tls;
    return address;
}

} // namespace kelo::crash
