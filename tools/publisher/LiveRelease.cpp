/*
 * Finds which release the served tree currently answers with, verifies the manifests of that
 * release's lists, and produces re-signed manifest texts. liveVersion supplies the version that
 * verifiedLiveManifests checks each list against. Its LiveManifest results carry the list bytes
 * that resignedManifest needs in order to check the new signature. Each function reports failure
 * by filling the caller's Refusal and returning nothing.
 */
#include "LiveRelease.h"

#include "NginxSiteConfig.h"
#include "PublishOptions.h"
#include "SigningKey.h"

#include "kelo/platform/FileSystem.h"

namespace fs = std::filesystem;

namespace kelo::publisher {

std::optional<std::string> liveVersion(const fs::path& outFolder, Refusal& refusal) {
    const fs::path answerFile = outFolder / kVersionAnswerFile;
    // The answer is read with a cap of 4096 bytes.
    const std::optional<std::string> answer = platform::readBinaryFile(answerFile.string(), 4096);
    if (!answer) {
        refusal = {answerFile.string(), "cannot be read; publish a release first"};
        return std::nullopt;
    }
    // Only the text before the first '#' is the version. For example, "X#rest" gives "X"; without
    // a '#', find returns npos and substr keeps the whole answer.
    const std::string version = answer->substr(0, answer->find('#'));
    if (!isVersionText(version)) {
        refusal = {answerFile.string(), "names no version"};
        return std::nullopt;
    }
    return version;
}

std::optional<std::vector<LiveManifest>> verifiedLiveManifests(const std::vector<fs::path>& lists,
                                                               const std::string& version,
                                                               const std::string& publicKeyPem,
                                                               Refusal& refusal) {
    std::vector<LiveManifest> verified;
    for (const fs::path& list : lists) {
        // Each manifest is expected in the same folder as its list.
        const fs::path file = list.parent_path() / update_format::kManifestName;
        // Names the manifest, not the list, even when it is the list that cannot be read.
        const auto refuse = [&](std::string reason) {
            refusal = {file.string(), std::move(reason)};
            return std::nullopt;
        };
        const std::optional<std::string> text =
            platform::readBinaryFile(list.string(), update_format::kMaxSignedListBytes);
        const std::optional<std::string> manifest =
            platform::readBinaryFile(file.string(), update_format::kMaxManifestBytes + 1);
        if (!text || !manifest)
            return refuse("cannot be read");
        const update_format::SignedListCheck check =
            update_format::checkSignedList(*text, *manifest, publicKeyPem);
        if (!check.info)
            return refuse("is not a list this key signed: " + check.problem);
        // A list signed for another version would mean the answer and the release folder disagree.
        if (check.info->version != version)
            return refuse("signs the version " + check.info->version);
        // Every list is compared with the first one verified, so all must share its sequence
        // number; the loop stops at the first list that does not.
        if (!verified.empty() && verified.front().info.sequence != check.info->sequence)
            return refuse("has another sequence number than the release's other lists");
        verified.push_back({file, *text, *check.info});
    }
    return verified;
}

std::optional<std::string> resignedManifest(const LiveManifest& manifest,
                                            const update_format::SignedListInfo& info,
                                            const SigningKey& key, Refusal& refusal) {
    // The signed message is rebuilt from info, so it differs from the old manifest only in the
    // fields the caller changed.
    const std::string message = update_format::manifestText(info);
    const std::string signature = key.sign(message);
    if (signature.empty()) {
        refusal = {manifest.file.string(), "cannot be signed"};
        return std::nullopt;
    }
    std::string text = message + update_format::signatureLine(signature);
    // Checking the new text against the stored list bytes with the key's public half catches a
    // signature that does not match that key, or a manifest that no longer parses or no longer
    // matches its list.
    if (!update_format::checkSignedList(manifest.list, text, key.publicKeyPem()).info) {
        refusal = {manifest.file.string(), "does not verify once re-signed"};
        return std::nullopt;
    }
    return text;
}

} // namespace kelo::publisher
