/*
 * Checks the two parsers for the server address. parseServerAddress reads a host with an optional
 * port, allows brackets around IPv6 hosts and falls back to the default port given. It refuses an
 * empty host, an empty, zero, out-of-range or non-numeric port, and an unclosed bracket.
 * parseServerUrl requires an http or https scheme, which sets the encryption flag and a default
 * port of 80 or 443.
 */
#include "ServerAddress.h"

#include <gtest/gtest.h>

namespace kelo::crash {
namespace {

TEST(ServerAddressTest, PortEightyUnlessTheTextNamesOne) {
    struct Case {
        const char* text;
        std::optional<ServerAddress> expected;
    };
    const Case cases[] = {
        {"crash.orvent.net", ServerAddress{"crash.orvent.net", 80}},
        {"127.0.0.1:18481", ServerAddress{"127.0.0.1", 18481}},
        {"[::1]", ServerAddress{"::1", 80}},
        {"[::1]:8080", ServerAddress{"::1", 8080}},
        {"", std::nullopt},
        {":80", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:80x", std::nullopt},
        {"[::1", std::nullopt},
    };
    for (const Case& c : cases) {
        // 80 is the default passed in and is used only when the text names no port.
        EXPECT_EQ(parseServerAddress(c.text, 80), c.expected) << c.text;
    }
}

TEST(ServerAddressTest, TheUrlsSchemeChoosesEncryptionAndTheDefaultPort) {
    struct Case {
        const char* url;
        std::optional<ServerAddress> expected;
    };
    const Case cases[] = {
        {"https://crash.orvent.net", ServerAddress{"crash.orvent.net", 443, true}},
        {"https://[::1]:8443", ServerAddress{"::1", 8443, true}},
        {"http://127.0.0.1:18481", ServerAddress{"127.0.0.1", 18481, false}},
        {"http://crash.orvent.net", ServerAddress{"crash.orvent.net", 80, false}},
        {"ftp://crash.orvent.net", std::nullopt},
        {"crash.orvent.net", std::nullopt},
        {"https://", std::nullopt},
        {"https:/crash.orvent.net", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseServerUrl(c.url), c.expected) << c.url;
    }
}

} // namespace
} // namespace kelo::crash
