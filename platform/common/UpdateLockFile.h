#pragma once

#include "kelo/platform/UpdateLock.h"

#include <memory>
#include <string>

namespace kelo::platform::detail {

// Each system's side of UpdateLock: opens or creates the lock file \p path, the caller's own
// and private, and holds it exclusively until the returned lock goes or the process ends.
UpdateLockAttempt holdLockFile(const std::string& path);

} // namespace kelo::platform::detail
