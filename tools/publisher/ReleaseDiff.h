#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelo::publisher {

//! One line of the file list.
struct ReleaseEntry {
    char action = '+';       //!< '+' new or changed, '-' removed
    std::string path;        //!< relative, "/" between folders
    std::uintmax_t size = 0; //!< of the new file; 0 for a removal
};

//! A refused file and why.
struct Refusal {
    std::string path;
    std::string reason;
};

//! What changed from one release folder to the other.
struct ReleaseDiff {
    std::vector<ReleaseEntry> entries; //!< removals first, then additions; each sorted by path
    std::vector<Refusal> refusals;     //!< empty when the entries can be published
};

//! Compares the files below \p oldRelease and \p newRelease by content. Every entry is checked
//! against what the launcher and the applier accept.
ReleaseDiff compareReleases(const std::filesystem::path& oldRelease,
                            const std::filesystem::path& newRelease);

//! \return the text of mft_files.txt: the entries, the closing entry that both readers pass
//! over, and the version line.
std::string fileListText(const std::vector<ReleaseEntry>& entries, const std::string& version);

} // namespace kelo::publisher
