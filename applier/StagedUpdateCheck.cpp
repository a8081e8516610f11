/*
 * Decides whether staged update files may be applied. check verifies the signed list with the
 * public key and trust rules, then hashes each staged file the applier copies and records its
 * device and inode. isTheCheckedFile later compares a placed file with that recorded identity, so
 * check must run first. With no public key, check only validates the version string, and
 * isTheCheckedFile accepts every file.
 */
#include "StagedUpdateCheck.h"

#include "UpdateApplier.h"
#include "VersionPattern.h"

#include "kelo/platform/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::applier {

namespace {

// A size of -1 marks an unread file; device and inode identify the exact file that was hashed.
struct StagedDigest {
    std::int64_t size = -1;
    std::string sha256Hex;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Size and digest read through one descriptor of the regular file, never through a link.
std::optional<StagedDigest> digestOf(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // O_CLOEXEC keeps the descriptor from started programs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<StagedDigest> digest;
    // fstat on the same descriptor ties the size and identity to the bytes hashed; a file that is
    // not regular yields nothing.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string hex = platform::sha256OfOpenFile(fd);
        // An empty hex string is taken as a failed hash.
        if (!hex.empty())
            digest = StagedDigest{static_cast<std::int64_t>(info.st_size), std::move(hex),
                                  static_cast<std::uint64_t>(info.st_dev),
                                  static_cast<std::uint64_t>(info.st_ino)};
    }
    ::close(fd);
    return digest;
}

} // namespace

std::string StagedUpdateCheck::check(std::string_view rawList, const FileList& list,
                                     const std::string& stagingFolder,
                                     const StagedUpdateContext& context) {
    // Cleared first so that neither a failure nor an unsigned check leaves results from an earlier
    // call.
    signed_.reset();
    checked_.clear();
    if (!update_format::isVersionString(list.version))
        return "the version line \"" + list.version + "\" is not a version string";
    // With an empty key, no signature or staged file is checked and signed_ stays empty.
    if (context.publicKeyPem.empty())
        return {};

    update_format::SignedListCheck verified =
        update_format::checkSignedList(rawList, context.publicKeyPem);
    if (!verified.info)
        return verified.problem;
    if (std::string problem =
            update_format::trustProblem(*verified.info, list.version, context.installedVersion,
                                        context.recordedSequence, context.now);
        !problem.empty())
        return problem;
    // Set before stagedFileProblem, which looks files up in it.
    signed_ = std::move(verified.info);
    if (std::string problem = stagedFileProblem(list, stagingFolder); !problem.empty()) {
        // A failed file check leaves neither the signed list nor any recorded identity.
        signed_.reset();
        checked_.clear();
        return problem;
    }
    return {};
}

std::string StagedUpdateCheck::stagedFileProblem(const FileList& list,
                                                 const std::string& stagingFolder) {
    // The entries the applier copies: every "+" entry but the last line and the applier,
    // which the launcher checked and put in place before starting it.
    for (std::size_t i = 0; i + 1 < list.entries.size(); ++i) {
        // The loop bound i + 1 skips the last entry: with three entries, only indices 0 and 1 are
        // checked.
        const FileListEntry& entry = list.entries[i];
        if (entry.action != "+" || entry.path == kApplierExeName)
            continue;
        const update_format::SignedFile* file = update_format::findSignedFile(*signed_, entry.path);
        if (file == nullptr)
            return "the list signs no file " + entry.path;
        // stagingFolder must already end in a separator, since the path is appended directly.
        const std::optional<StagedDigest> digest = digestOf(stagingFolder + entry.path);
        if (!digest)
            return "the staged file " + entry.path + " is missing or not a regular file";
        // Both the size and the digest must match the signed values.
        if (digest->size != file->size || digest->sha256Hex != file->sha256Hex)
            return "the staged file " + entry.path + " is not the signed one";
        // A path listed twice keeps the identity from its last checked entry.
        checked_[entry.path] = {digest->device, digest->inode};
    }
    return {};
}

bool StagedUpdateCheck::isTheCheckedFile(const std::string& path,
                                         const std::string& placedFile) const {
    // Without a signed list, every placed file passes.
    if (!signed_)
        return true;
    const auto it = checked_.find(path);
    struct stat info {};
    // lstat fails S_ISREG for a link, and the same device and inode means it is the very file that
    // was hashed, not a copy of it.
    return it != checked_.end() && ::lstat(placedFile.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == it->second.device &&
           static_cast<std::uint64_t>(info.st_ino) == it->second.inode;
}

} // namespace kelo::applier
