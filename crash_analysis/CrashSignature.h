#pragma once

#include "Symbolizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::crash_analysis {

//! A frame of the crashing thread with what is known of it.
struct NamedFrame {
    std::uint64_t address = 0;
    std::string module; // the module's file name, empty outside every module
    std::uint64_t moduleOffset = 0;
    SourceName source;
};

//! \return the frame's part of a signature: its function, else file#line, else
//! module@0xoffset, else @0xaddress.
std::string frameSignature(const NamedFrame& frame);

//! \return a frame as a reader wants it: module!function (file:line), else module@0xoffset.
std::string frameText(const NamedFrame& frame);

//! \return whether the frame belongs to the handling of the crash rather than to the
//! crash: the dump writer, the signal return trampoline, abort and the exception dispatch.
bool isCrashHandlingFrame(const NamedFrame& frame);

//! \return the frames' signatures joined with " | ", leading crash-handling frames skipped.
std::string crashSignature(const std::vector<NamedFrame>& frames);

} // namespace kelo::crash_analysis
