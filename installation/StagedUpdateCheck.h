#pragma once

#include "FileList.h"
#include "SignedList.h"

#include "kelo/platform/FileDigest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::installation {

//! What the staged update is checked against: the installation's state and the update key.
struct StagedUpdateContext {
    std::string publicKeyPem;     //!< empty: unsigned updates
    std::string installedVersion; //!< empty when none is recorded
    std::uint64_t recordedSequence = 0;
    std::int64_t now = 0; //!< unix seconds
};

//! The applier's checks of a staged update, made before anything is changed. Always: the
//! version line is a version string. With an update key also: the signature of the manifest
//! staged beside the list (update_format::kManifestName), which records the list, and its
//! trust (signed version, installed version among the bases, a sequence number above the
//! recorded one, not expired), and for every "+" entry the applier will copy, a staged regular
//! file of the signed size and SHA-256.
class StagedUpdateCheck {
public:
    //! \return an empty text when the update may be applied, otherwise why not (English).
    //! \p rawList is the staged list byte for byte, \p list the applier's reading of it,
    //! \p stagingFolder the staging folder with its final separator.
    std::string check(std::string_view rawList, const FileList& list,
                      const std::string& stagingFolder, const StagedUpdateContext& context);

    //! \return the verified list after a passed check with a key; nothing when unsigned.
    const std::optional<update_format::SignedListInfo>& signedList() const { return signed_; }

    //! \return true when \p placedFile, read again through one open file (no link, no FIFO),
    //! holds the size and SHA-256 the list signs for the entry \p path, or when the update is
    //! unsigned.
    bool holdsTheSignedBytes(const std::string& path, const std::string& placedFile) const;

private:
    std::string stagedFileProblem(const FileList& list, const std::string& stagingFolder);

    std::optional<update_format::SignedListInfo> signed_;
};

} // namespace kelo::installation
