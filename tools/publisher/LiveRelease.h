#pragma once

#include "ReleaseDiff.h"
#include "SignedList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo::publisher {

class SigningKey;

//! One list of the live release with the manifest beside it, verified.
struct LiveManifest {
    std::filesystem::path file; //!< the manifest
    std::string list;           //!< the list's bytes
    update_format::SignedListInfo info;
};

//! \return the version the served tree's answer names; nothing, with \p refusal, when it
//! cannot be read or names none.
std::optional<std::string> liveVersion(const std::filesystem::path& outFolder, Refusal& refusal);

//! \return every list of \p lists with its manifest, each verified under \p publicKeyPem, all
//! signing \p version with one sequence number; nothing, with \p refusal naming the first
//! manifest that is not so.
std::optional<std::vector<LiveManifest>>
verifiedLiveManifests(const std::vector<std::filesystem::path>& lists, const std::string& version,
                      const std::string& publicKeyPem, Refusal& refusal);

//! \return the manifest of \p manifest's list with \p info, signed by \p key and verified
//! again; nothing, with \p refusal, when it cannot be signed or does not verify.
std::optional<std::string> resignedManifest(const LiveManifest& manifest,
                                            const update_format::SignedListInfo& info,
                                            const SigningKey& key, Refusal& refusal);

} // namespace kelo::publisher
