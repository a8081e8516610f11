#pragma once

#include "kelo/platform/UpdateLock.h"

#include <memory>
#include <string>

namespace kelo::platform::detail {

// Each system's side of UpdateLock: opens or creates the lock file \p path and holds it
// exclusively until the returned lock goes or the process ends. \return null when another
// process holds it or it cannot be opened.
std::unique_ptr<UpdateLock> holdLockFile(const std::string& path);

} // namespace kelo::platform::detail
