#pragma once

#include <functional>

namespace kelo::test {

//! Asks `done` every 20 ms until it says yes or `timeoutMs` has passed.
//! \return Whether it said yes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace kelo::test
