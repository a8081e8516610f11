/*
 * Fills a buffer from the kernel's getrandom, looping until all bytes are written.
 */
#include "kelo/platform/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace kelo::platform {

// Short reads continue and EINTR retries; any other failure returns false with the buffer partly
// filled; size 0 returns true at once.
bool fillSecureRandom(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace kelo::platform
