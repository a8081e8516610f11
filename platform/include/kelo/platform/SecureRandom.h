#pragma once

#include <cstddef>

namespace kelo::platform {

//! Fills \p size bytes at \p data from the operating system's cryptographic random source.
//! \return false when the source gave fewer bytes; the buffer must not be used then.
bool fillSecureRandom(void* data, std::size_t size);

} // namespace kelo::platform
