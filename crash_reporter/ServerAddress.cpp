/*
 * Parses the crash server's address. parseServerUrl strips the scheme and picks the default port,
 * parseServerAddress splits host from port, and crashReportServer applies both to the build-time
 * setting.
 */
#include "ServerAddress.h"

#include <charconv>

namespace kelo::crash {

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort) {
    ServerAddress address{std::string(), defaultPort};
    std::string_view rest;
    // Bracketed form: the host is whatever lies between '[' and the first ']'. "[::1]:8080" gives
    // host "::1" and rest ":8080"; "[]" gives an empty host and is rejected.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        // Without brackets the text splits at its first colon, so "::1" has an empty host and
        // fails. "a:b:c" leaves ":b:c", whose digits fail to parse.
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
        // A lone ":" fails, as does anything after ']' that does not start with ':'.
        if (rest.front() != ':' || rest.size() < 2) {
            return std::nullopt;
        }
        unsigned port = 0;
        const auto digits = rest.substr(1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars must consume every digit, so "80x", "+80", "0", "65536" and values too large
        // for unsigned all fail.
        if (error != std::errc() || end != digits.data() + digits.size() || port == 0 ||
            port > 65535) {
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

std::optional<ServerAddress> parseServerUrl(std::string_view url) {
    constexpr std::string_view https = "https://";
    constexpr std::string_view http = "http://";
    const bool tls = url.starts_with(https);
    if (!tls && !url.starts_with(http)) {
        return std::nullopt;
    }
    auto address = parseServerAddress(url.substr(tls ? https.size() : http.size()),
                                      tls ? std::uint16_t{443} : std::uint16_t{80});
    if (address) {
        address->tls = tls;
    }
    return address;
}

// The fallback has an empty host, which no successful parse yields.
ServerAddress crashReportServer() {
    // A malformed build setting must not turn into some other host.
    return parseServerUrl(KELO_CRASH_REPORT_SERVER).value_or(ServerAddress{"", 443, true});
}

} // namespace kelo::crash
