#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelo::client_stub {

// What tests may ask of the stand-in; the real programs never pass options.
struct StubOptions {
    bool headless = false;            // --headless: no window
    std::optional<int> exitAfterMs;   // --exit-after-ms N: quit after N ms
    bool crash = false;               // --crash: simulate a crash at once
    std::vector<std::string> unknown; // reported, then ignored
};

StubOptions parseStubOptions(const std::vector<std::string>& arguments);

} // namespace kelo::client_stub
