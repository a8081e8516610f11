#include "kelo/platform/UpdateLock.h"

#include "UpdateLockFile.h"
#include "kelo/platform/RunningMark.h"

namespace kelo::platform {

namespace {

// One mark per installation folder, so that an applier at work in one installation never
// holds back the launcher of another.
std::string applyingMarkName(const std::string& installFolder) {
    const std::string identity = detail::folderIdentity(installFolder);
    return identity.empty() ? std::string() : "OrventKeloApplying-" + identity;
}

} // namespace

const char* UpdateLock::fileName() {
    return "mftapply.lock";
}

UpdateLockAttempt UpdateLock::tryAcquire(const std::string& installFolder) {
    if (installFolder.empty())
        return {};
    switch (detail::installationFolderAccess(installFolder)) {
    case detail::FolderAccess::ReadOnly:
        return {nullptr, UpdateLockRefusal::ReadOnlyFolder};
    case detail::FolderAccess::OpenToOthers:
        return {nullptr, UpdateLockRefusal::FolderOpenToOthers};
    case detail::FolderAccess::Private:
    case detail::FolderAccess::Unknown:
        break;
    }
    // The file stays after its holder ends: deleting it would let a second process lock a
    // new file of the same name while a third still holds the old one.
    return detail::holdLockFile(installFolder + fileName());
}

bool UpdateLock::isReadOnlyFolder(const std::string& installFolder) {
    return detail::installationFolderAccess(installFolder) == detail::FolderAccess::ReadOnly;
}

std::unique_ptr<RunningMark> UpdateLock::markApplying(const std::string& installFolder) {
    const std::string name = applyingMarkName(installFolder);
    return name.empty() ? nullptr : RunningMark::acquire(name);
}

bool UpdateLock::isApplying(const std::string& installFolder) {
    const std::string name = applyingMarkName(installFolder);
    return !name.empty() && RunningMark::isHeldElsewhere(name);
}

} // namespace kelo::platform
