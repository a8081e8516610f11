#pragma once

#include "PublishOptions.h"
#include "ReleaseDiff.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::publisher {

//! The result of one publication.
struct PublishOutcome {
    bool published = false;
    std::vector<Refusal> problems;     //!< why nothing was published
    std::vector<ReleaseEntry> entries; //!< the entries of the first --old's list, when published
    std::string answer;                //!< the version answer, when published
    std::optional<std::uint64_t> sequence; //!< the signed lists' sequence number, when signed
};

//! The file below the served tree (never served) that holds the last signed sequence number.
inline constexpr char kSequenceFile[] = "release_sequence.txt";

//! \return the version answer for \p version: the version, the file list's address and the
//! repos address (with its final "/"), separated by "#", without a line break.
std::string versionAnswer(const std::string& version, const std::string& baseUrl);

//! \return the version answer for installations of \p base: as versionAnswer(), with the file
//! list's address followed by "?base=" and the base, which picks that base's list.
std::string versionAnswerForBase(const std::string& version, const std::string& baseUrl,
                                 const std::string& base);

//! Publishes the release \p options describe: the release folder appears whole or not at all,
//! then the version answer and the nginx files are replaced. Nothing is written when a file
//! or the request is refused.
PublishOutcome publishRelease(const PublishOptions& options);

} // namespace kelo::publisher
