#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/WaitUntil.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

// Helpers around the test child program (PlatformTestChild.cpp) and the environment that
// it and the other programs these tests start read.
namespace kelo::platform_test {

//! Sets or removes environment variables of this process for one test and puts the old
//! values back when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }

private:
    void remember(const char* name) {
        if (saved_.count(name) == 0) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

//! Waits until \p file exists with some content. \return its content, or "" after 10 s.
inline std::string waitForFile(const std::filesystem::path& file) {
    std::string content;
    kelo::test::waitUntil(
        [&] {
            content = std::filesystem::exists(file) ? kelo::test::readFile(file) : "";
            return !content.empty();
        },
        10000);
    return content;
}

//! \return the value of "key=value" in a child's report.
inline std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return "<missing>";
}

} // namespace kelo::platform_test
