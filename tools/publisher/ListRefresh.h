#pragma once

#include "PublishFiles.h"
#include "PublishOptions.h"
#include "ReleaseDiff.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::publisher {

//! The result of re-signing the live lists.
struct RefreshOutcome {
    bool refreshed = false;
    std::vector<Refusal> problems;  //!< why not every list was re-signed
    std::string version;            //!< the live release
    std::uint64_t sequence = 0;     //!< its lists' sequence number, unchanged
    std::int64_t expiresAt = 0;     //!< the new expiry, unix seconds
    std::vector<std::string> lists; //!< the re-signed manifests, below the served tree
};

//! \return the file lists of the release folder \p release: the one for any base (or the single
//! one), then one per base.
std::vector<std::filesystem::path> releaseLists(const std::filesystem::path& release);

//! Re-signs every list of the release that the served tree's version answer names, with
//! everything they sign unchanged but the expiry, which becomes \p options' days from now.
//! Every list must verify under the key first; otherwise nothing is written. Each list is
//! replaced atomically.
RefreshOutcome refreshLiveLists(const RefreshOptions& options,
                                PublishFiles& files = PublishFiles::system());

} // namespace kelo::publisher
