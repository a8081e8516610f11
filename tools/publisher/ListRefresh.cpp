#include "ListRefresh.h"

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

RefreshOutcome refused(std::string what, std::string reason) {
    RefreshOutcome outcome;
    outcome.problems.push_back({std::move(what), std::move(reason)});
    return outcome;
}

// One list's manifest, read and verified, with its new text.
struct Resigned {
    fs::path file;
    std::string text;
};

} // namespace

std::vector<fs::path> releaseLists(const fs::path& release) {
    std::vector<fs::path> lists;
    if (fs::is_regular_file(release / installation::kFileListName))
        lists.push_back(release / installation::kFileListName);
    std::error_code ec;
    for (fs::directory_iterator it(release / kBaseListsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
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
    const fs::path answerFile = options.outFolder / kVersionAnswerFile;
    const std::optional<std::string> answer = platform::readBinaryFile(answerFile.string(), 4096);
    if (!answer)
        return refused(answerFile.string(), "cannot be read; publish a release first");
    const std::string version = answer->substr(0, answer->find('#'));
    if (!isVersionText(version))
        return refused(answerFile.string(), "names no version");
    const fs::path release = options.outFolder / "OlineUpDate" / version;
    const std::vector<fs::path> lists = releaseLists(release);
    if (lists.empty())
        return refused(release.string(), "holds no file list");

    const std::int64_t expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() +
                                   std::int64_t{options.validDays} * 86400;
    // Every list is checked and re-signed before the first one is replaced.
    std::vector<Resigned> resigned;
    std::optional<std::uint64_t> sequence;
    for (const fs::path& list : lists) {
        const fs::path file = list.parent_path() / update_format::kManifestName;
        const std::optional<std::string> text =
            platform::readBinaryFile(list.string(), update_format::kMaxSignedListBytes);
        const std::optional<std::string> manifest =
            platform::readBinaryFile(file.string(), update_format::kMaxManifestBytes + 1);
        if (!text || !manifest)
            return refused(file.string(), "cannot be read");
        const update_format::SignedListCheck check =
            update_format::checkSignedList(*text, *manifest, key->publicKeyPem());
        if (!check.info)
            return refused(file.string(), "is not a list this key signed: " + check.problem);
        if (check.info->version != version)
            return refused(file.string(), "signs the version " + check.info->version);
        if (sequence && *sequence != check.info->sequence)
            return refused(file.string(), "has another sequence number than the release's "
                                          "other lists");
        sequence = check.info->sequence;
        update_format::SignedListInfo info = *check.info;
        info.expiresAt = expiresAt;
        // The list stays as it is; only its manifest changes.
        const std::string message = update_format::manifestText(info);
        const std::string signature = key->sign(message);
        if (signature.empty())
            return refused(file.string(), "cannot be signed");
        Resigned again{file, message + update_format::signatureLine(signature)};
        if (!update_format::checkSignedList(*text, again.text, key->publicKeyPem()).info)
            return refused(file.string(), "does not verify once re-signed");
        resigned.push_back(std::move(again));
    }

    RefreshOutcome outcome;
    outcome.version = version;
    outcome.sequence = *sequence;
    outcome.expiresAt = expiresAt;
    for (const Resigned& list : resigned) {
        const std::string name = list.file.lexically_relative(options.outFolder).generic_string();
        const Replacement replaced = replaceWhole(files, list.file, list.text);
        if (replaced.inPlace)
            outcome.lists.push_back(name);
        if (!replaced.done)
            outcome.problems.push_back({name, "cannot be written"});
    }
    outcome.refreshed = outcome.problems.empty();
    return outcome;
}

} // namespace kelo::publisher
