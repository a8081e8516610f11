#pragma once

#include "kelo/platform/UpdateLock.h"

#include <memory>
#include <string>

namespace kelo::platform::detail {

// Each system's side of UpdateLock.

// Opens or creates the lock file \p path, the caller's own and private, and holds it
// exclusively until the returned lock goes or the process ends.
UpdateLockAttempt holdLockFile(const std::string& path);

// What the caller may do in an installation folder, and what other users may.
enum class FolderAccess {
    Private,      // the caller may write it, and no other user may
    ReadOnly,     // the caller may not write it
    OpenToOthers, // the caller may write it, but so may other users (or it is another user's)
    Unknown,      // it cannot be looked at (missing, or no folder)
};

// \return what the caller and others may do in the folder \p folder (with its final separator).
FolderAccess installationFolderAccess(const std::string& folder);

// \return a text naming the folder \p folder itself, the same for every path that leads to it
// (links, case, separators), or an empty text when it cannot be looked at.
std::string folderIdentity(const std::string& folder);

} // namespace kelo::platform::detail
