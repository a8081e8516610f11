#pragma once

#include "kelo/test/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Helpers around the test child program (PlatformTestChild.cpp).
namespace kelo::platform_test {

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

//! Waits until \p file exists with some content. \return its content, or "" after 10 s.
inline std::string waitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(file)) {
            const std::string content = contentOf(file);
            if (!content.empty())
                return content;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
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
