#include "kelo/platform/Processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kelo::platform {

// Reads CPUID leaf 1 and checks the EDX bits for MMX (23) and SSE (25). It gives false if that
// leaf is unavailable, and non-x86 builds always get true.
bool processorHasMmxAndSse() {
#if defined(__i386__) || defined(__x86_64__)
    constexpr unsigned int mmxAndSse = (1u << 23) | (1u << 25);
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & mmxAndSse) == mmxAndSse;
#else
    return true;
#endif
}

} // namespace kelo::platform
