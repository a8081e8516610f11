#pragma once

#include "PublishFiles.h"
#include "PublishOptions.h"
#include "ReleaseDiff.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::publisher {

//! The result of changing the live release's share.
struct RolloutOutcome {
    bool changed = false;
    std::vector<Refusal> problems;  //!< why not every manifest was re-signed
    std::string version;            //!< the live release
    std::uint32_t hundredths = 0;   //!< its new share
    std::uint64_t sequence = 0;     //!< its manifests' new sequence number
    std::vector<std::string> lists; //!< the manifests in place, below the served tree
};

//! Re-signs every base's manifest of the release that the served tree's version answer names
//! with the next sequence number (recorded first in kSequenceFile) and the share \p options
//! give (a halt: 0), keeping the release's salt, its lists, files and expiry. Every manifest
//! must verify under the key and agree on the release's sequence number before any is
//! replaced; each is replaced atomically.
RolloutOutcome changeRollout(const RolloutOptions& options,
                             PublishFiles& files = PublishFiles::system());

//! One base's manifest of the live release, as served.
struct ManifestStatus {
    std::string path;             //!< below the served tree
    std::string base;             //!< the installed version it serves, or "*"
    std::string problem;          //!< why it cannot be read; then the rest is unset
    std::uint32_t hundredths = 0; //!< its share
    std::uint64_t sequence = 0;   //!< its sequence number
    std::int64_t expiresAt = 0;   //!< unix seconds
};

//! The live release of a served tree and its manifests.
struct ReleaseStatus {
    std::string problem; //!< why there is no live release to show
    std::string version;
    std::vector<ManifestStatus> manifests;
};

//! \return what the served tree \p outFolder offers, as its files say (signatures unchecked).
ReleaseStatus releaseStatus(const std::filesystem::path& outFolder);

//! \return \p status as "kelo_publish status" prints it.
std::string describeStatus(const ReleaseStatus& status);

} // namespace kelo::publisher
