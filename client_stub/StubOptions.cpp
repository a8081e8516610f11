/*
 * Turns the command-line words into StubOptions in one pass, collecting words it does not know
 * instead of rejecting them.
 */
#include "StubOptions.h"

#include <charconv>

namespace kelo::client_stub {

StubOptions parseStubOptions(const std::vector<std::string>& arguments) {
    StubOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--crash") {
            options.crash = true;
        } else if (argument == "--exit-after-ms" && i + 1 < arguments.size()) {
            // A value is taken only when one follows, so a trailing --exit-after-ms lands in
            // unknown on its own.
            const std::string& text = arguments[++i];
            int ms = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
            // Only a whole non-negative integer is accepted; "50ms" or "-1" is kept in unknown as
            // "--exit-after-ms 50ms".
            if (error == std::errc() && end == text.data() + text.size() && ms >= 0)
                options.exitAfterMs = ms;
            else
                options.unknown.push_back(argument + " " + text);
        } else {
            options.unknown.push_back(argument);
        }
    }
    return options;
}

} // namespace kelo::client_stub
