/*
 * Re-signs the manifests of the release that the served tree's version answer names, changing only
 * their expiry. refreshLiveLists loads the signing key, reads the live version, collects that
 * release's lists with releaseLists, and verifies all of them through verifiedLiveManifests. It
 * then builds every re-signed text in memory before writing any, and only afterwards replaces each
 * manifest through files. Failures come back as a RefreshOutcome carrying a refusal rather than as
 * exceptions.
 */
#include "ListRefresh.h"

#include "LiveRelease.h"

#include "FileList.h"
#include "NginxSiteConfig.h"
#include "SignedList.h"
#include "SigningKey.h"

#include "kelo/platform/FileSystem.h"

#include <chrono>
#include <optional>

namespace fs = std::filesystem;

namespace kelo::publisher {

namespace {

// Builds an outcome with one problem and refreshed left false; every early return goes through it
// before anything is written.
RefreshOutcome refused(std::string what, std::string reason) {
    RefreshOutcome outcome;
    outcome.problems.push_back({std::move(what), std::move(reason)});
    return outcome;
}

// One list's manifest, read and verified, with its new text.
struct Resigned {
    // The manifest path that replaceWhole overwrites, and the newly signed manifest text that goes
    // there.
    fs::path file;
    std::string text;
};

} // namespace

// A release without a bases folder, or one whose folder cannot be opened, yields only the
// top-level list, because a directory error ends the loop instead of throwing.
std::vector<fs::path> releaseLists(const fs::path& release) {
    std::vector<fs::path> lists;
    if (fs::is_regular_file(release / installation::kFileListName))
        lists.push_back(release / installation::kFileListName);
    std::error_code ec;
    for (fs::directory_iterator it(release / kBaseListsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Base folders without a file list are skipped rather than refused.
        if (fs::is_regular_file(it->path() / installation::kFileListName))
            lists.push_back(it->path() / installation::kFileListName);
    }
    return lists;
}

RefreshOutcome refreshLiveLists(const RefreshOptions& options, PublishFiles& files) {
    std::string error;
    const std::optional<SigningKey> key = SigningKey::load(options.signingKey, error);
    if (!key)
        return refused("--sign-key", error);
    Refusal refusal;
    const std::optional<std::string> live = liveVersion(options.outFolder, refusal);
    if (!live)
        return refused(refusal.path, refusal.reason);
    const std::string& version = *live;
    const fs::path release = options.outFolder / "OlineUpDate" / version;
    const std::vector<fs::path> lists = releaseLists(release);
    if (lists.empty())
        return refused(release.string(), "holds no file list");

    // Counted in int64 so that validDays times 86400 cannot overflow an int; for example, 30 days
    // gives now plus 2,592,000 seconds.
    const std::int64_t expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() +
                                   std::int64_t{options.validDays} * 86400;
    // Every list is checked and re-signed before the first one is replaced.
    const std::optional<std::vector<LiveManifest>> verified =
        verifiedLiveManifests(lists, version, key->publicKeyPem(), refusal);
    if (!verified)
        return refused(refusal.path, refusal.reason);
    // Collecting every text first means a signing failure on any list returns before a single
    // manifest is touched.
    std::vector<Resigned> resigned;
    for (const LiveManifest& manifest : *verified) {
        update_format::SignedListInfo info = manifest.info;
        info.expiresAt = expiresAt;
        // The list stays as it is; only its manifest changes.
        std::optional<std::string> text = resignedManifest(manifest, info, *key, refusal);
        if (!text)
            return refused(refusal.path, refusal.reason);
        resigned.push_back({manifest.file, std::move(*text)});
    }

    RefreshOutcome outcome;
    outcome.version = version;
    // verifiedLiveManifests already required one sequence number across all lists and returned one
    // entry per list, and lists is not empty here, so front() exists and stands for all of them.
    outcome.sequence = verified->front().info.sequence;
    outcome.expiresAt = expiresAt;
    for (const Resigned& list : resigned) {
        // The name is the manifest's path relative to the output folder, with forward slashes on
        // every platform.
        const std::string name = list.file.lexically_relative(options.outFolder).generic_string();
        const Replacement replaced = replaceWhole(files, list.file, list.text);
        // Only replacements reported inPlace are listed. A failed write adds a problem, but the
        // loop goes on, so lists replaced before it stay replaced.
        if (replaced.inPlace)
            outcome.lists.push_back(name);
        if (!replaced.done)
            outcome.problems.push_back({name, "cannot be written"});
    }
    // True only when every manifest was written.
    outcome.refreshed = outcome.problems.empty();
    return outcome;
}

} // namespace kelo::publisher
