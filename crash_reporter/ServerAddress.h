#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::crash {

//! A server's host and TCP port, and whether it speaks HTTPS.
struct ServerAddress {
    std::string host;
    std::uint16_t port = 80;
    bool tls = false;

    bool operator==(const ServerAddress&) const = default;
};

//! Splits "host", "host:port", "[v6 address]" or "[v6 address]:port"; a text without a
//! port takes \p defaultPort. \return nothing when the host is empty or the port is not a
//! number from 1 to 65535.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort);

//! Splits "https://" or "http://" followed by what parseServerAddress() takes; the port is
//! 443 for HTTPS, 80 for HTTP unless the text names one. \return nothing for another scheme
//! or a malformed address.
std::optional<ServerAddress> parseServerUrl(std::string_view url);

//! \return the crash report server fixed at build time ("https://host[:port]", one text, so
//! that the built program shows its server as it uses it).
ServerAddress crashReportServer();

} // namespace kelo::crash
