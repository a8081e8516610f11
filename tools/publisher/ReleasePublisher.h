#pragma once

#include "PublishFiles.h"
#include "PublishOptions.h"
#include "ReleaseDiff.h"

#include <cstdint>
#include <filesystem>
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
    //! What was put in place, in order, as paths below the served tree: all of it when
    //! published; after a failure exactly what is live (release_sequence.txt, when there,
    //! records a number that no later publication may take again).
    std::vector<std::string> inPlace;
    //! After a failure: what is still as before (old or missing), in the order it would have
    //! been put in place.
    std::vector<std::string> notInPlace;
};

//! The folders beside repos/ in a release that hold the smaller forms of its files:
//! packed/PATH, the file compressed, and patches/BASE-SHA256/PATH, the patch that turns the
//! installed file of that SHA-256 into it.
inline constexpr char kPackedFolder[] = "packed";
inline constexpr char kPatchesFolder[] = "patches";

//! The file below the served tree (never served) that holds the last signed sequence number.
inline constexpr char kSequenceFile[] = "release_sequence.txt";

//! \return the sequence number recorded in \p file (kSequenceFile), or nothing when it holds none.
std::optional<std::uint64_t> publishedSequence(const std::filesystem::path& file);

//! \return a new release's rollout salt from the secure random source, as hex digits; empty
//! when the source fails.
std::string newRolloutSalt();

//! \return the version answer for \p version: the version, the file list's address and the
//! repos address (with its final "/"), separated by "#", without a line break.
std::string versionAnswer(const std::string& version, const std::string& baseUrl);

//! \return the version answer for installations of \p base: as versionAnswer(), with the file
//! list's address followed by "?base=" and the base, which picks that base's list.
std::string versionAnswerForBase(const std::string& version, const std::string& baseUrl,
                                 const std::string& base);

//! Publishes the release \p options describe, each step durable before the next: the new
//! sequence number (signed), the release folder whole, then the version answers and the nginx
//! files, each replaced atomically. Nothing is written when a file or the request is refused;
//! a failure on the way leaves the steps before it in place and says which.
PublishOutcome publishRelease(const PublishOptions& options,
                              PublishFiles& files = PublishFiles::system());

//! \return for a publication that failed: its problems, what is in place and what is not, and
//! whether its sequence number is used up; one line each.
std::string describeFailure(const PublishOutcome& outcome);

} // namespace kelo::publisher
