/*
 * Finds the running program's path by reading the /proc/self/exe link, growing the buffer until
 * the whole target fits, and gives '/' as the path separator.
 */
#include "kelo/platform/ExecutablePath.h"

#include <string_view>
#include <unistd.h>
#include <vector>

namespace kelo::platform {

std::string ownExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        // An unreadable link gives an empty path.
        if (n < 0)
            return {};
        // readlink truncates without saying so, so only a result shorter than the buffer is known
        // to be whole; otherwise the buffer doubles, 4096 to 8192, and the read is repeated.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            // A file replaced while running still names the place the program lives in.
            constexpr std::string_view deleted = " (deleted)";
            if (path.size() > deleted.size() && path.ends_with(deleted))
                path.resize(path.size() - deleted.size());
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

char nativeSeparator() {
    return '/';
}

} // namespace kelo::platform
