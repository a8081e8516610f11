/*
 * Polls done every 20 ms until it returns true or timeoutMs passes; done always runs at least
 * once, even with a zero timeout.
 */
#include "kelo/test/WaitUntil.h"

#include <chrono>
#include <thread>

namespace kelo::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace kelo::test
