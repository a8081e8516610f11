#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo::publisher {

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
    int validDays = 365;                   //!< --valid-days: signed lists expire after these
    bool help = false;
};

//! What "kelo_publish keygen" is asked to do.
struct KeygenOptions {
    std::filesystem::path privateKeyFile;
    std::filesystem::path publicKeyFile;
};

//! The outcome of reading the command line: options, or an error text.
struct ParsedOptions {
    std::optional<PublishOptions> options;
    std::string error;
    std::optional<KeygenOptions> keygen; //!< set instead of options for "keygen"
};

//! Reads "--old DIR [--old DIR...] --new DIR --notes FILE --version V --base-url URL --out DIR
//! [--sign-key FILE] [--sequence N] [--valid-days N]" (any order), "keygen --private FILE
//! --public FILE" or "--help". The version, the base address and the numbers are checked here.
ParsedOptions parsePublishOptions(const std::vector<std::string>& arguments);

//! \return the text that --help prints.
std::string publishUsage();

//! \return whether \p version has the launcher's version form "d,d,d,dddd".
bool isVersionText(const std::string& version);

} // namespace kelo::publisher
