/*
 * Compares an installed release folder with a new one and derives the file-list entries that turn
 * the first into the second, together with refusals for anything the launcher could not apply.
 * Each folder is listed into a path-sorted map. Files that are new or changed become "+" entries
 * with their size, and files that are gone become "-" entries. Removals come first, then
 * additions, each in path order. fileListText turns the entries into list text that ends with the
 * info entry and the version line.
 */
#include "ReleaseDiff.h"

#include "SignedList.h"

#include "FileList.h"
#include "InstallationNames.h"

#include "EntryPathRule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace kelo::publisher {

namespace {

enum class Kind { File, Folder, Other };

struct Node {
    // size is filled only for regular files; folders and other entries carry 0.
    Kind kind;
    std::uintmax_t size;
};

using Tree = std::map<std::string, Node>;

// The launcher adds the sizes up in a signed 32-bit integer.
constexpr std::uintmax_t kMaxSize = std::numeric_limits<std::int32_t>::max();

Tree listTree(const fs::path& root, std::vector<Refusal>& refusals) {
    // The keys are paths relative to root in generic form, such as "bin/a.dll". A read error ends
    // the walk early, keeps what was listed so far and records one refusal for the root.
    Tree tree;
    std::error_code ec;
    // Links are never followed: a link is refused, not published as what it points at.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        refusals.push_back({root.string(), "cannot be read: " + ec.message()});
        return tree;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::file_status status = it->symlink_status(ec);
        const std::string path = it->path().lexically_relative(root).generic_string();
        if (fs::is_directory(status))
            tree[path] = {Kind::Folder, 0};
        else if (fs::is_regular_file(status))
            tree[path] = {Kind::File, it->file_size(ec)};
        else
            tree[path] = {Kind::Other, 0};
    }
    if (ec)
        refusals.push_back({root.string(), "cannot be read: " + ec.message()});
    return tree;
}

bool sameContent(const fs::path& a, const fs::path& b) {
    // Called only after the sizes match. It compares 64 KiB blocks and returns false when either
    // file cannot be opened, so an unreadable file counts as changed.
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::array<char, 65536> x{};
    std::array<char, 65536> y{};
    while (first && second) {
        first.read(x.data(), x.size());
        second.read(y.data(), y.size());
        if (first.gcount() != second.gcount() ||
            !std::equal(x.begin(), x.begin() + first.gcount(), y.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

std::optional<std::string> pathProblem(const std::string& path) {
    if (auto problem = update_format::entryPathProblem(path))
        return problem;
    // rfind returns npos when there is no slash, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == installation::kFileListName)
        return "a file named mft_files.txt would be taken for the file list by the launcher";
    if (path == update_format::kManifestName)
        return "a top-level mft_manifest.txt would replace the staged manifest of the list";
    if (path.starts_with(std::string(installation::kStagingFolderName) + "/"))
        return "the top-level folder mftapply is the staging folder, deleted after every update";
    return std::nullopt;
}

} // namespace

ReleaseDiff compareReleases(const fs::path& oldRelease, const fs::path& newRelease) {
    ReleaseDiff diff;
    const Tree before = listTree(oldRelease, diff.refusals);
    const Tree after = listTree(newRelease, diff.refusals);

    std::vector<ReleaseEntry> removed;
    std::vector<ReleaseEntry> added;
    for (const auto& [path, node] : after) {
        // Only the new release's links and special files are refused; in the old release they
        // never produce an entry.
        if (node.kind == Kind::Other) {
            diff.refusals.push_back({path, "not a regular file"});
            continue;
        }
        if (node.kind == Kind::Folder)
            continue;
        const auto old = before.find(path);
        if (old != before.end() && old->second.kind == Kind::Folder) {
            diff.refusals.push_back(
                {path, "a folder in the installed release and a file in the new one; the "
                       "update cannot remove folders"});
            continue;
        }
        // Equal size and equal bytes mean the file is unchanged and gets no entry.
        if (old != before.end() && old->second.kind == Kind::File &&
            old->second.size == node.size &&
            sameContent(oldRelease / old->first, newRelease / path))
            continue;
        if (node.size > kMaxSize) {
            diff.refusals.push_back({path, "2 GiB or larger"});
            continue;
        }
        added.push_back({'+', path, node.size});
    }
    for (const auto& [path, node] : before) {
        const auto now = after.find(path);
        // A file that became a folder or a link in the new release is listed for removal.
        if (node.kind == Kind::File && (now == after.end() || now->second.kind != Kind::File))
            removed.push_back({'-', path, 0});
    }

    std::uintmax_t total = 0;
    diff.entries = std::move(removed);
    diff.entries.insert(diff.entries.end(), added.begin(), added.end());
    for (const ReleaseEntry& entry : diff.entries) {
        if (const auto problem = pathProblem(entry.path))
            diff.refusals.push_back({entry.path, *problem});
        // Removals carry size 0, so the total counts only the new and changed files.
        total += entry.size;
    }
    if (total > kMaxSize)
        diff.refusals.push_back({newRelease.string(), "the new and changed files add up to 2 GiB "
                                                      "or more, beyond the launcher's progress "
                                                      "count"});
    return diff;
}

std::string fileListText(const std::vector<ReleaseEntry>& entries, const std::string& version) {
    std::string text;
    for (const ReleaseEntry& entry : entries)
        text += std::string(1, entry.action) + " " + entry.path + " " + std::to_string(entry.size) +
                "\n";
    // The info entry and the version line always close the list, even when there are no entries.
    text += "+ mft_info.txt 0\n";
    text += "#" + version + "\n";
    return text;
}

} // namespace kelo::publisher
