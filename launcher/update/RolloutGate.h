#pragma once

#include "RolloutShare.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

//! Decides, before the update question, whether a signed release is offered to this
//! installation: its manifest verifies under the update key, may be applied here (version,
//! base, sequence, expiry), is no older than the newest manifest this installation has verified,
//! and its rollout draws this installation's number. Free of Qt.
class RolloutGate {
public:
    //! \p publicKeyPem is the update key; empty (an unsigned build) offers every release.
    explicit RolloutGate(std::string publicKeyPem);

    //! \return an empty text when the release of \p manifestBytes (the manifest as served for
    //! the version answer naming \p answerVersion) is offered to the installation of
    //! \p installedVersion at \p now (unix seconds); otherwise why not, one English line that
    //! never holds the rollout number. A verified manifest's sequence number is recorded as
    //! seen, so that an older one replayed later is refused.
    std::string refusal(std::string_view manifestBytes, std::string_view answerVersion,
                        std::string_view installedVersion, std::int64_t now) const;

private:
    std::string publicKeyPem_;
};

//! \return this installation's rollout number: the recorded one, or at first need a new one
//! from the secure random source, recorded beside the installed version. Nothing when no
//! number can be made or kept: a number not kept would draw anew at every start.
std::optional<kelo::update_format::RolloutNumber> installationRolloutNumber();
