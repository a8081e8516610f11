#include "kelo/platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kelo::platform {

namespace {

// Wall-clock seconds come from std::time, and waits come from sleep_for.
class SystemClock final : public Clock {
public:
    std::int64_t nowSeconds() const override {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    void sleepMs(int milliseconds) const override {
        // Zero or negative waits return at once.
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

} // namespace

const Clock& Clock::system() {
    // Built on the first call, and the same instance is returned on every call.
    static const SystemClock clock;
    return clock;
}

} // namespace kelo::platform
