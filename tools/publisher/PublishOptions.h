#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo::publisher {

//! Signed lists expire after this many days unless --valid-days says otherwise: a daily
//! "kelo_publish refresh" keeps the live ones valid, a withdrawn one soon ends.
inline constexpr int kDefaultValidDays = 30;

//! What one run of kelo_publish is asked to do.
struct PublishOptions {
    //! the folders of installed releases (--old, repeatable); each is a base of its own list
    std::vector<std::filesystem::path> oldReleases;
    std::filesystem::path newRelease; //!< the new version's folder
    std::filesystem::path notesFile;  //!< the update notes, UTF-8
    std::string version;              //!< e.g. "0,9,0,0190"
    std::string baseUrl;              //!< scheme and host as the launcher has them built in
    std::filesystem::path outFolder;  //!< the served tree
    std::optional<std::filesystem::path> signingKey; //!< --sign-key: sign every list
    std::optional<std::uint64_t> sequence; //!< --sequence; else one above the last published
    int validDays = kDefaultValidDays;     //!< --valid-days: signed lists expire after these
    //! --delta (the default) or --no-delta: a signed release serves patches against each base
    //! and compressed files besides the whole ones
    bool delta = true;
    //! --rollout PERCENT: the share of installations a signed release is offered to, in
    //! hundredths of a percent
    std::uint32_t rolloutHundredths = 10000;
    bool help = false;
};

//! What "kelo_publish keygen" is asked to do.
struct KeygenOptions {
    std::filesystem::path privateKeyFile;
    std::filesystem::path publicKeyFile;
};

//! What "kelo_publish refresh" is asked to do: re-sign the live lists with a new expiry.
struct RefreshOptions {
    std::filesystem::path outFolder;  //!< the served tree
    std::filesystem::path signingKey; //!< the key that signed its lists
    int validDays = kDefaultValidDays;
};

//! What "kelo_publish rollout", "halt" or "status" is asked to do with the live release.
struct RolloutOptions {
    enum class Action { Rollout, Halt, Status };
    Action action = Action::Status;
    std::filesystem::path outFolder;  //!< the served tree
    std::filesystem::path signingKey; //!< the key that signed its lists; not for status
    std::uint32_t hundredths = 0;     //!< the new share, for rollout; a halt is 0
};

//! The outcome of reading the command line: options, or an error text.
struct ParsedOptions {
    std::optional<PublishOptions> options;
    std::string error;
    std::optional<KeygenOptions> keygen;   //!< set instead of options for "keygen"
    std::optional<RefreshOptions> refresh; //!< set instead of options for "refresh"
    std::optional<RolloutOptions> rollout; //!< set for "rollout", "halt" and "status"
    std::string usage; //!< set instead of all else when a command's --help was asked
};

//! Reads "--old DIR [--old DIR...] --new DIR --notes FILE --version V --base-url URL --out DIR
//! [--sign-key FILE] [--sequence N] [--valid-days N] [--delta|--no-delta] [--rollout PERCENT]"
//! (any order), "rollout --percent P --sign-key FILE OUT", "halt --sign-key FILE OUT",
//! "status OUT", "keygen
//! --private FILE
//! --public FILE", "refresh --out DIR --sign-key FILE [--valid-days N]" or "--help". The
//! version, the base address and the numbers are checked here.
ParsedOptions parsePublishOptions(const std::vector<std::string>& arguments);

//! \return the text that --help prints.
std::string publishUsage();

//! \return whether \p version has the launcher's version form "d,d,d,dddd".
bool isVersionText(const std::string& version);

} // namespace kelo::publisher
