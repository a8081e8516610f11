/*
 * Fills a buffer from the system's preferred random generator; a zero size succeeds without a
 * call.
 */
#include "kelo/platform/SecureRandom.h"

#include <windows.h>

#include <bcrypt.h>

namespace kelo::platform {

bool fillSecureRandom(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        // Pieces of at most 0x10000000 bytes keep each count within ULONG.
        const ULONG piece = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(
                ::BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

} // namespace kelo::platform
