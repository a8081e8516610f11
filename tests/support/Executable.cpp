/*
 * Finds programs the way a shell would. A name containing a slash is checked directly, while any
 * other name is searched along PATH, with a default list when PATH is unset. requireExecutable
 * turns a miss into an error naming the Debian package to install.
 */
#include "kelo/test/Executable.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kelo::test {

std::filesystem::path findExecutable(std::string_view name) {
    const std::string program(name);
    // Names with a slash are never looked up in PATH, only checked for execute permission.
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0 ? std::filesystem::path(program)
                                                  : std::filesystem::path();
    }
    const char* path = std::getenv("PATH");
    // Empty entries mean the current folder. Example: "/bin:" yields "/bin" and then "", which is
    // tried as "./name"; the <= bound lets that trailing empty entry be visited.
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = folders.substr(start, end - start);
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : folder) / program;
        std::error_code error;
        // The error_code overload makes unreadable folders count as misses instead of throwing.
        if (std::filesystem::is_regular_file(candidate, error) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::filesystem::path requireExecutable(std::string_view name, std::string_view debianPackage) {
    std::filesystem::path found = findExecutable(name);
    if (found.empty()) {
        throw std::runtime_error("the program " + std::string(name) +
                                 " is missing: install the Debian package " +
                                 std::string(debianPackage));
    }
    return found;
}

} // namespace kelo::test
