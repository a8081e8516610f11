#pragma once

namespace kelo::platform {

//! \return true when the processor offers both MMX and SSE (CPUID leaf 1, EDX bits 23 and 25).
//! Processors without CPUID leaf 1 semantics (not x86) pass.
bool processorHasMmxAndSse();

} // namespace kelo::platform
