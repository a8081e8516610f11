/*
 * Checks a staged update before it is applied. The version line must be a version string. When a
 * public key is configured, the list must also be signed by the manifest beside it and trusted for
 * this installation, and every copied staged file must match its signed size and SHA-256. signed_
 * keeps the verified signing info only when the whole check passes, and holdsTheSignedBytes
 * accepts any file while it is empty.
 */
#include "StagedUpdateCheck.h"

#include "InstallationNames.h"
#include "VersionPattern.h"

#include "kelo/platform/FileDigest.h"
#include "kelo/platform/FileSystem.h"

namespace kelo::installation {

std::string StagedUpdateCheck::check(std::string_view rawList, const FileList& list,
                                     const std::string& stagingFolder,
                                     const StagedUpdateContext& context) {
    // Cleared first so a failed check never leaves the info from an earlier one.
    signed_.reset();
    if (!update_format::isVersionString(list.version))
        return "the version line \"" + list.version + "\" is not a version string";
    // With no key configured, nothing beyond the version is checked and signed_ stays empty.
    if (context.publicKeyPem.empty())
        return {};

    // The manifest beside the list signs it; a missing one is refused like an unsigned list.
    const std::optional<std::string> manifest = platform::readBinaryFile(
        stagingFolder + update_format::kManifestName, update_format::kMaxManifestBytes + 1);
    update_format::SignedListCheck verified = update_format::checkSignedList(
        rawList, manifest.value_or(std::string()), context.publicKeyPem);
    if (!verified.info)
        return verified.problem;
    if (std::string problem =
            update_format::trustProblem(*verified.info, list.version, context.installedVersion,
                                        context.recordedSequence, context.now);
        !problem.empty())
        return problem;
    // Set before stagedFileProblem, which looks files up in it, and cleared again if a staged file
    // fails.
    signed_ = std::move(verified.info);
    if (std::string problem = stagedFileProblem(list, stagingFolder); !problem.empty()) {
        signed_.reset();
        return problem;
    }
    return {};
}

std::string StagedUpdateCheck::stagedFileProblem(const FileList& list,
                                                 const std::string& stagingFolder) {
    // The entries the applier copies: every "+" entry but the last line and the applier,
    // which the launcher checked and put in place before starting it.
    for (std::size_t i = 0; i + 1 < list.entries.size(); ++i) {
        // The loop condition leaves out the last entry, and an empty list runs no iteration.
        const FileListEntry& entry = list.entries[i];
        if (entry.action != "+" || entry.path == kApplierExeName)
            continue;
        const update_format::SignedFile* file = update_format::findSignedFile(*signed_, entry.path);
        if (file == nullptr)
            return "the list signs no file " + entry.path;
        if (!platform::regularFileIdentity(stagingFolder + entry.path))
            return "the staged file " + entry.path + " is missing or not a regular file";
        if (!holdsTheSignedBytes(entry.path, stagingFolder + entry.path))
            return "the staged file " + entry.path + " is not the signed one";
    }
    return {};
}

bool StagedUpdateCheck::holdsTheSignedBytes(const std::string& path,
                                            const std::string& placedFile) const {
    // With no signed info, any file is accepted.
    if (!signed_)
        return true;
    const update_format::SignedFile* file = update_format::findSignedFile(*signed_, path);
    // Size and digest read through one open file, never through a link.
    const std::optional<platform::FileDigest> digest = platform::regularFileDigest(placedFile);
    // A path the list does not sign or a file that cannot be read fails; otherwise both size and
    // digest must match.
    return file != nullptr && digest && digest->size == file->size &&
           digest->sha256Hex == file->sha256Hex;
}

} // namespace kelo::installation
