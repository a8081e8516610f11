#pragma once

namespace kelo::platform::detail {

// Marks every descriptor above the standard streams close-on-exec, so that a program started
// from a forked child inherits none of the caller's files. Async-signal-safe: it runs between
// fork and exec.
void markInheritedFdsCloseOnExec();

} // namespace kelo::platform::detail
