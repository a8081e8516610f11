#pragma once

#include <string>
#include <string_view>

namespace kelo::platform {
class FileOperations;
} // namespace kelo::platform

namespace kelo::installation {

//! Ends an update that a crash or kill left unfinished in \p installFolder (with its final
//! separator; the staging folder lies in it): a journal not yet committed rolls the files
//! back to all-old, a committed one records the version (and, when the staged list is signed
//! by \p updatePublicKeyPem for that version, its sequence number) and cleans up, or rolls
//! back when the version cannot be recorded or, with a key, no staged list the key signs names
//! it. A sequence number that cannot be recorded leaves the journal for the next recovery.
//! The caller must hold the update lock.
//! \return true when no unfinished update is left (also when there was none).
bool recoverUnfinishedUpdate(platform::FileOperations& files, const std::string& installFolder,
                             std::string_view updatePublicKeyPem = {});

} // namespace kelo::installation
