#pragma once

#include <cstdint>

namespace kelo::platform {

//! Wall-clock time and pauses, replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    //! \return seconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t nowSeconds() const = 0;
    //! Suspends the calling thread for \p milliseconds.
    virtual void sleepMs(int milliseconds) const = 0;

    //! \return the real clock.
    static const Clock& system();
};

} // namespace kelo::platform
