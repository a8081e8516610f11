#include "ApplierSwap.h"

#include <InstallationNames.h>
#include <kelo/platform/FileOperations.h>

#include <utility>

using kelo::installation::kApplierExeName;
using kelo::installation::kStagingFolderName;

ApplierSwap::ApplierSwap(kelo::platform::FileOperations& files, std::string installFolder)
    : files_(files), installFolder_(std::move(installFolder)),
      installed_(installFolder_ + kApplierExeName),
      staged_(installFolder_ + kStagingFolderName + "/" + kApplierExeName),
      aside_(installFolder_ + kAsideName) {}

bool ApplierSwap::putNewInPlace() {
    // A download arrives without the right to run it. Its bytes reach the disk before its
    // name does, so a power cut never leaves an empty applier in place.
    if (!files_.allowRunning(staged_) || !files_.flushFile(staged_))
        return false;
    oldIsAside_ = kelo::platform::nameExists(installed_);
    if (oldIsAside_ && !files_.rename(installed_, aside_)) {
        oldIsAside_ = false;
        return false;
    }
    if (!files_.rename(staged_, installed_)) {
        if (oldIsAside_)
            files_.rename(aside_, installed_);
        oldIsAside_ = false;
        return false;
    }
    if (files_.flushFolder(installFolder_))
        return true;
    files_.rename(installed_, staged_);
    putOldBack();
    return false;
}

void ApplierSwap::putOldBack() {
    if (!oldIsAside_)
        return;
    if (kelo::platform::nameExists(installed_))
        files_.rename(installed_, staged_);
    files_.rename(aside_, installed_);
    files_.flushFolder(installFolder_);
    oldIsAside_ = false;
}

void ApplierSwap::dropOld() {
    if (oldIsAside_)
        files_.deleteFile(aside_);
    oldIsAside_ = false;
}

void ApplierSwap::endLeftBehind() {
    if (!kelo::platform::nameExists(aside_))
        return;
    if (kelo::platform::nameExists(installed_)) {
        // The new applier was in place: it came with a download the launcher checked.
        files_.deleteFile(aside_);
        return;
    }
    if (files_.rename(aside_, installed_))
        files_.flushFolder(installFolder_);
}
