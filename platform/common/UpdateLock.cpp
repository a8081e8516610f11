#include "kelo/platform/UpdateLock.h"

#include "UpdateLockFile.h"

namespace kelo::platform {

const char* UpdateLock::fileName() {
    return "mftapply.lock";
}

UpdateLockAttempt UpdateLock::tryAcquire(const std::string& installFolder) {
    if (installFolder.empty())
        return {};
    // The file stays after its holder ends: deleting it would let a second process lock a
    // new file of the same name while a third still holds the old one.
    return detail::holdLockFile(installFolder + fileName());
}

} // namespace kelo::platform
