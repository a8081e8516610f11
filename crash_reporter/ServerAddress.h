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

//! \return the crash report server fixed at build time: HTTPS when the build's scheme says
//! so, on port 80 (443 for HTTPS) unless it names one.
ServerAddress crashReportServer();

} // namespace kelo::crash
