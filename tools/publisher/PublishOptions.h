#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo::publisher {

//! What one run of kelo_publish is asked to do.
struct PublishOptions {
    std::filesystem::path oldRelease; //!< the installed version's folder
    std::filesystem::path newRelease; //!< the new version's folder
    std::filesystem::path notesFile;  //!< the update notes, UTF-8
    std::string version;              //!< e.g. "0,9,0,0190"
    std::string baseUrl;              //!< scheme and host as the launcher has them built in
    std::filesystem::path outFolder;  //!< the served tree
    bool help = false;
};

//! The outcome of reading the command line: options, or an error text.
struct ParsedOptions {
    std::optional<PublishOptions> options;
    std::string error;
};

//! Reads "--old DIR --new DIR --notes FILE --version V --base-url URL --out DIR" (any order)
//! or "--help". Every option but --help is required; the version and the base address are
//! checked here.
ParsedOptions parsePublishOptions(const std::vector<std::string>& arguments);

//! \return the text that --help prints.
std::string publishUsage();

//! \return whether \p version has the launcher's version form "d,d,d,dddd".
bool isVersionText(const std::string& version);

} // namespace kelo::publisher
