#pragma once

#include "PublishOptions.h"
#include "ReleaseDiff.h"

#include <string>
#include <vector>

namespace kelo::publisher {

//! The result of one publication.
struct PublishOutcome {
    bool published = false;
    std::vector<Refusal> problems;     //!< why nothing was published
    std::vector<ReleaseEntry> entries; //!< the file list's entries, when published
    std::string answer;                //!< the version answer, when published
};

//! \return the version answer for \p version: the version, the file list's address and the
//! repos address (with its final "/"), separated by "#", without a line break.
std::string versionAnswer(const std::string& version, const std::string& baseUrl);

//! Publishes the release \p options describe: the release folder appears whole or not at all,
//! then the version answer and the nginx files are replaced. Nothing is written when a file
//! or the request is refused.
PublishOutcome publishRelease(const PublishOptions& options);

} // namespace kelo::publisher
