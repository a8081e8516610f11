#pragma once

namespace kelo::client_stub {

//! Crashes the process for real, as a client's bug would: a write through a null pointer
//! in writeDecodedSample, three calls below this one. The crash handler takes over from
//! there; this never returns.
[[noreturn]] void crashInVoiceEngine();

} // namespace kelo::client_stub
