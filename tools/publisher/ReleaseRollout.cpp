/*
 * Changes the rollout share of the live release by re-signing every one of its manifests, and
 * reports the share, sequence and expiry each manifest carries. changeRollout loads the key, finds
 * the live version and its lists, verifies all manifests and re-signs them in memory before
 * anything is written. Only then does it write the new sequence number, followed by each manifest
 * in turn. releaseStatus reads the same manifests with no key, and describeStatus turns its result
 * into one line per manifest.
 */
#include "ReleaseRollout.h"

#include "ListRefresh.h"
#include "LiveRelease.h"
#include "NginxSiteConfig.h"
#include "ReleasePublisher.h"
#include "SignedList.h"
#include "SigningKey.h"

#include "kelo/platform/FileSystem.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace fs = std::filesystem;

namespace kelo::publisher {

namespace {

// Builds an outcome holding one problem, used for refusals made before anything is written.
RolloutOutcome refused(std::string what, std::string reason) {
    RolloutOutcome outcome;
    outcome.problems.push_back({std::move(what), std::move(reason)});
    return outcome;
}

// A manifest's path and its re-signed text, held until all are re-signed, so a failing manifest
// leaves every file untouched.
struct Resigned {
    fs::path file;
    std::string text;
};

// Formats seconds since the epoch as a UTC date and time, or as the bare number when gmtime_r
// fails; the 32-byte buffer fits the 23 characters of the format plus its terminator.
std::string utcTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr)
        return std::to_string(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace

RolloutOutcome changeRollout(const RolloutOptions& options, PublishFiles& files) {
    std::string error;
    const std::optional<SigningKey> key = SigningKey::load(options.signingKey, error);
    if (!key)
        return refused("--sign-key", error);
    Refusal refusal;
    const std::optional<std::string> version = liveVersion(options.outFolder, refusal);
    if (!version)
        return refused(refusal.path, refusal.reason);
    const fs::path release = options.outFolder / "OlineUpDate" / *version;
    const std::vector<fs::path> lists = releaseLists(release);
    if (lists.empty())
        return refused(release.string(), "holds no file list");
    // Halt always signs a share of 0, whatever hundredths was given.
    const std::uint32_t hundredths =
        options.action == RolloutOptions::Action::Halt ? 0 : options.hundredths;

    // Every manifest is read and verified before the next sequence number is taken.
    std::optional<std::vector<LiveManifest>> verified =
        verifiedLiveManifests(lists, *version, key->publicKeyPem(), refusal);
    if (!verified)
        return refused(refusal.path, refusal.reason);
    // One salt per release: the share grows over the same draws.
    std::string salt;
    // The first manifest that has a rollout gives the salt; a new one is drawn only when none has.
    for (const LiveManifest& manifest : *verified)
        if (manifest.info.rollout && salt.empty())
            salt = manifest.info.rollout->saltHex;
    if (salt.empty())
        salt = newRolloutSalt();
    if (salt.empty())
        return refused("salt", "no random salt can be made");
    const fs::path sequenceFile = options.outFolder / kSequenceFile;
    // The next number is above both the recorded one and the first manifest's: a file holding 7
    // and a manifest at 9 give 10; a missing file counts as 0.
    const std::uint64_t next =
        std::max(publishedSequence(sequenceFile).value_or(0), verified->front().info.sequence) + 1;

    std::vector<Resigned> resigned;
    for (const LiveManifest& manifest : *verified) {
        update_format::SignedListInfo info = manifest.info;
        info.sequence = next;
        info.rollout = update_format::RolloutShare{hundredths, salt};
        std::optional<std::string> text = resignedManifest(manifest, info, *key, refusal);
        if (!text)
            return refused(refusal.path, refusal.reason);
        resigned.push_back({manifest.file, std::move(*text)});
    }

    // The number first, so that a failure never leaves a manifest whose number comes again.
    RolloutOutcome outcome;
    outcome.version = *version;
    outcome.hundredths = hundredths;
    outcome.sequence = next;
    // When the number cannot be written, no manifest is touched, though the outcome still reports
    // version, share and sequence.
    if (!replaceWhole(files, sequenceFile, std::to_string(next) + "\n").done) {
        outcome.problems.push_back({kSequenceFile, "cannot be written"});
        return outcome;
    }
    // A failed manifest does not stop the others; a manifest is listed as live whenever its
    // replacement is in place, even if that replacement then reports a failure.
    for (const Resigned& list : resigned) {
        const std::string name = list.file.lexically_relative(options.outFolder).generic_string();
        const Replacement replaced = replaceWhole(files, list.file, list.text);
        if (replaced.inPlace)
            outcome.lists.push_back(name);
        if (!replaced.done)
            outcome.problems.push_back({name, "cannot be written"});
    }
    // The change counts only when every write succeeded.
    outcome.changed = outcome.problems.empty();
    return outcome;
}

ReleaseStatus releaseStatus(const fs::path& outFolder) {
    ReleaseStatus status;
    Refusal refusal;
    const std::optional<std::string> version = liveVersion(outFolder, refusal);
    if (!version) {
        status.problem = refusal.path + " " + refusal.reason;
        return status;
    }
    status.version = *version;
    for (const fs::path& list : releaseLists(outFolder / "OlineUpDate" / *version)) {
        const fs::path file = list.parent_path() / update_format::kManifestName;
        ManifestStatus manifest;
        manifest.path = file.lexically_relative(outFolder).generic_string();
        // No key is passed here, so status works without the signing key; a file that cannot be
        // read becomes a problem on that manifest alone.
        const std::optional<std::string> text =
            platform::readBinaryFile(file.string(), update_format::kMaxManifestBytes + 1);
        const update_format::SignedListCheck read =
            text ? update_format::readManifestUnchecked(*text)
                 : update_format::SignedListCheck{std::nullopt, "cannot be read"};
        if (!read.info) {
            manifest.problem = read.problem;
        } else {
            // A manifest without bases shows an empty base, and one without a rollout counts as
            // kWholeShare.
            manifest.base = read.info->bases.empty() ? "" : read.info->bases.front();
            manifest.hundredths =
                read.info->rollout ? read.info->rollout->hundredths : update_format::kWholeShare;
            manifest.sequence = read.info->sequence;
            manifest.expiresAt = read.info->expiresAt;
        }
        status.manifests.push_back(std::move(manifest));
    }
    // A release with no list found is reported by this problem alone.
    if (status.manifests.empty())
        status.problem = "the release " + *version + " has no signed list";
    return status;
}

std::string describeStatus(const ReleaseStatus& status) {
    // Any problem on the status replaces the whole report.
    if (!status.problem.empty())
        return status.problem + "\n";
    std::string text = "live release " + status.version + "\n";
    for (const ManifestStatus& manifest : status.manifests) {
        // A manifest that could not be read shows the base "?" followed by its path and problem.
        text += "  base " + (manifest.problem.empty() ? manifest.base : std::string("?")) + ": ";
        if (!manifest.problem.empty()) {
            text += manifest.path + ": " + manifest.problem + "\n";
            continue;
        }
        text += "share " + update_format::percentText(manifest.hundredths) + " %" +
                (manifest.hundredths == 0 ? " (halted)" : "") + ", sequence " +
                std::to_string(manifest.sequence) + ", expires " + utcTime(manifest.expiresAt) +
                "\n";
    }
    return text;
}

} // namespace kelo::publisher
