#include "ReleasePublisher.h"

#include "FileList.h"
#include "FilePacking.h"
#include "NginxSiteConfig.h"
#include "SignedFrameReader.h"
#include "SignedList.h"
#include "SigningKey.h"
#include "Utf8Text.h"
#include "VersionPattern.h"

#include "kelo/platform/ProductVersion.h"
#include "kelo/platform/SecureRandom.h"
#include "kelo/platform/Sha256.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelo::publisher {

namespace {

std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// What one step of putting a publication in place did: whether its file or folder is in
// place (it may be although the step failed, when only the flush after a rename did), and
// what went wrong.
struct StepResult {
    bool inPlace = false;
    std::optional<Refusal> problem;
};

StepResult replaceFile(PublishFiles& files, const fs::path& file, const std::string& content) {
    const Replacement replaced = replaceWhole(files, file, content);
    if (replaced.done)
        return {true, std::nullopt};
    return {replaced.inPlace, Refusal{file.string(), "cannot be written"}};
}

// The version of the answer published last, if any.
std::optional<std::string> publishedVersion(const fs::path& answerFile) {
    const std::optional<std::string> answer = readWhole(answerFile);
    if (!answer)
        return std::nullopt;
    return answer->substr(0, answer->find('#'));
}

PublishOutcome refused(std::string what, std::string reason) {
    PublishOutcome outcome;
    outcome.problems.push_back({std::move(what), std::move(reason)});
    return outcome;
}

// One file list of a release: for one base version, for any (kAnyBase), or, unrouted, the
// single list of the one installed release.
struct PlannedList {
    std::string base;
    std::vector<ReleaseEntry> entries;
    std::string text;
    std::string manifest; //!< the signed manifest beside the list; empty when unsigned
    fs::path baseFolder;  //!< the installed release the list is for; empty for any
};

// A smaller form of a file served besides it: its bytes and its record, or nothing when it is
// not served.
struct ServedForm {
    std::string bytes;
    std::optional<update_format::SignedPacking> record;
};

// The smaller forms of files, by their paths below the release folder.
using ServedForms = std::map<std::string, ServedForm>;

// Writes the release into \p folder: the lists (the one for any base, or the single one, as
// mft_files.txt; the others below bases/), the notes and every file a list adds.
std::optional<Refusal> writeRelease(PublishFiles& files, const fs::path& folder,
                                    const PublishOptions& options,
                                    const std::vector<PlannedList>& lists, const ServedForms& forms,
                                    const std::string& notes) {
    std::error_code ec;
    fs::create_directories(folder / "repos", ec);
    if (ec)
        return Refusal{folder.string(), "cannot be created: " + ec.message()};
    std::set<std::string> added;
    for (const PlannedList& list : lists) {
        fs::path file = folder / installation::kFileListName;
        if (!list.base.empty() && list.base != update_format::kAnyBase) {
            file = folder / kBaseListsFolder / list.base / installation::kFileListName;
            fs::create_directories(file.parent_path(), ec);
        }
        if (ec || !files.writeFile(file, list.text))
            return Refusal{file.string(), "cannot be written"};
        const fs::path manifest = file.parent_path() / update_format::kManifestName;
        if (!list.manifest.empty() && !files.writeFile(manifest, list.manifest))
            return Refusal{manifest.string(), "cannot be written"};
        for (const ReleaseEntry& entry : list.entries) {
            if (entry.action == '+')
                added.insert(entry.path);
        }
    }
    if (!files.writeFile(folder / "mft_info.txt", notes))
        return Refusal{(folder / "mft_info.txt").string(), "cannot be written"};
    for (const std::string& path : added) {
        const fs::path target = folder / "repos" / path;
        fs::create_directories(target.parent_path(), ec);
        if (ec || !files.copyFile(options.newRelease / path, target))
            return Refusal{path, "cannot be copied"};
    }
    for (const auto& [path, form] : forms) {
        const fs::path target = folder / path;
        fs::create_directories(target.parent_path(), ec);
        if (ec || !files.writeFile(target, form.bytes))
            return Refusal{target.string(), "cannot be written"};
    }
    if (!files.flushTree(folder))
        return Refusal{folder.string(), "cannot be flushed to disk"};
    return std::nullopt;
}

// Puts the release in place under its name, whole: written beside it, then renamed.
StepResult placeRelease(PublishFiles& files, const fs::path& release, const PublishOptions& options,
                        const std::vector<PlannedList>& lists, const ServedForms& forms,
                        const std::string& notes) {
    const fs::path partial = release.parent_path() / ("." + options.version + ".partial");
    std::error_code ec;
    fs::remove_all(partial, ec);
    if (auto problem = writeRelease(files, partial, options, lists, forms, notes)) {
        fs::remove_all(partial, ec);
        return {false, std::move(problem)};
    }
    if (files.rename(partial, release))
        return {true, std::nullopt};
    // The rename may have happened although a flush after it failed.
    const bool moved = !fs::exists(partial, ec);
    fs::remove_all(partial, ec);
    return {moved, Refusal{release.string(), "cannot be put in place"}};
}

// The version of an installed release: its client's product version, which the launcher
// reports as the installed version when its store has none.
std::optional<std::string> releaseVersion(const fs::path& release) {
    const std::string version = platform::fileProductVersion((release / "KeloTalk.exe").string());
    if (!update_format::isVersionString(version))
        return std::nullopt;
    return version;
}

std::string fileSha256(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::string hex = platform::sha256OfOpenFile(fd);
    ::close(fd);
    return hex;
}

std::string sha256Of(std::string_view bytes) {
    platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// \p form of a file of \p fileSize bytes as served: only when smaller than \p smallerThan and
// readable frame by frame as a client reads it.
ServedForm servedForm(PackedFile form, std::string baseSha256Hex, std::size_t smallerThan,
                      std::int64_t fileSize) {
    update_format::SignedPacking record = signedPacking(form, std::move(baseSha256Hex));
    if (form.bytes.size() >= smallerThan ||
        !update_format::framedFormProblem(record, fileSize).empty())
        return {};
    return {std::move(form.bytes), std::move(record)};
}

// Adds to \p file its patch against the base release's file of the same path and its
// compressed form, each where smaller than what it stands in for, and to \p forms their
// bytes. \return the problem, if any.
std::optional<Refusal> addForms(update_format::SignedFile& file, const fs::path& newRelease,
                                const fs::path& baseFolder, ServedForms& forms) {
    const std::optional<std::string> bytes = readWhole(newRelease / file.path);
    if (!bytes)
        return Refusal{file.path, "cannot be read"};
    const std::string packedPath = std::string(kPackedFolder) + "/" + file.path;
    if (!forms.contains(packedPath)) {
        std::optional<PackedFile> packed = packFile(*bytes);
        if (!packed)
            return Refusal{file.path, "cannot be compressed"};
        forms[packedPath] = servedForm(std::move(*packed), "", bytes->size(), file.size);
    }
    const ServedForm& packed = forms[packedPath];
    file.packed = packed.record;
    if (baseFolder.empty() || !fs::is_regular_file(baseFolder / file.path))
        return std::nullopt;
    const std::optional<std::string> base = readWhole(baseFolder / file.path);
    if (!base)
        return Refusal{(baseFolder / file.path).string(), "cannot be read"};
    const std::string baseSha = sha256Of(*base);
    const std::string patchPath = std::string(kPatchesFolder) + "/" + baseSha + "/" + file.path;
    if (!forms.contains(patchPath)) {
        std::optional<PackedFile> patch = packFile(*bytes, std::string_view(*base));
        if (!patch)
            return Refusal{file.path, "cannot be patched"};
        // A patch no smaller than what it stands in for is not served.
        forms[patchPath] =
            servedForm(std::move(*patch), baseSha,
                       packed.record ? packed.bytes.size() : bytes->size(), file.size);
    }
    file.patch = forms[patchPath].record;
    return std::nullopt;
}

// What every list of a release signs alike: its rollout and its notes.
struct ReleaseBinding {
    update_format::RolloutShare rollout;
    update_format::SignedNotes notes;
};

// Writes the signed manifest of \p list, with the files' smaller forms when \p forms is
// given. \return the problem, if any.
std::optional<Refusal> signList(PlannedList& list, const PublishOptions& options,
                                const publisher::SigningKey& key, std::uint64_t sequence,
                                std::int64_t expiresAt, const ReleaseBinding& binding,
                                ServedForms* forms) {
    update_format::SignedListInfo info;
    info.version = options.version;
    info.bases = {list.base};
    info.sequence = sequence;
    info.expiresAt = expiresAt;
    info.rollout = binding.rollout;
    info.notes = binding.notes;
    for (const ReleaseEntry& entry : list.entries) {
        if (entry.action != '+')
            continue;
        const std::string hex = fileSha256(options.newRelease / entry.path);
        if (hex.empty())
            return Refusal{entry.path, "cannot be read"};
        info.files.push_back({entry.path, static_cast<std::int64_t>(entry.size), hex, {}, {}});
        if (forms) {
            if (auto problem =
                    addForms(info.files.back(), options.newRelease, list.baseFolder, *forms))
                return problem;
        }
    }
    platform::Sha256 listHash;
    listHash.update(list.text.data(), list.text.size());
    info.listSha256Hex = listHash.hexDigest();
    const std::string message = update_format::manifestText(info);
    const std::string signature = key.sign(message);
    if (signature.empty())
        return Refusal{update_format::kManifestName, "cannot be signed"};
    list.manifest = message + update_format::signatureLine(signature);
    if (list.manifest.size() > update_format::kMaxManifestBytes)
        return Refusal{update_format::kManifestName, "is larger than 4 MiB"};
    // The clients' own check, with the public half of the key just used.
    const update_format::SignedListCheck check =
        update_format::checkSignedList(list.text, list.manifest, key.publicKeyPem());
    if (!check.info)
        return Refusal{installation::kFileListName + std::string(" for ") + list.base,
                       check.problem};
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> publishedSequence(const fs::path& file) {
    const std::optional<std::string> text = readWhole(file);
    if (!text || text->empty() || text->find_first_not_of("0123456789\n") != std::string::npos)
        return std::nullopt;
    return std::stoull(*text);
}

std::string newRolloutSalt() {
    std::array<std::uint8_t, update_format::kRolloutSaltBytes> salt{};
    if (!platform::fillSecureRandom(salt.data(), salt.size()))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : salt) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string versionAnswer(const std::string& version, const std::string& baseUrl) {
    const std::string release = baseUrl + "/OlineUpDate/" + version + "/";
    return version + "#" + release + installation::kFileListName + "#" + release + "repos/";
}

std::string versionAnswerForBase(const std::string& version, const std::string& baseUrl,
                                 const std::string& base) {
    const std::string release = baseUrl + "/OlineUpDate/" + version + "/";
    return version + "#" + release + installation::kFileListName + "?base=" + base + "#" + release +
           "repos/";
}

PublishOutcome publishRelease(const PublishOptions& options, PublishFiles& files) {
    std::vector<fs::path> folders = options.oldReleases;
    folders.push_back(options.newRelease);
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder))
            return refused(folder.string(), "is not a folder");
    }
    const std::optional<std::string> notes =
        fs::is_regular_file(options.notesFile) ? readWhole(options.notesFile) : std::nullopt;
    if (!notes)
        return refused(options.notesFile.string(), "cannot be read");
    if (!update_format::isValidUtf8(*notes))
        return refused(options.notesFile.string(), "is not UTF-8 text");
    std::optional<SigningKey> key;
    if (options.signingKey) {
        std::string error;
        key = SigningKey::load(*options.signingKey, error);
        if (!key)
            return refused("--sign-key", error);
    }

    // Routed: one list per installed release plus one naming every file for any other
    // installation; unrouted (one unsigned --old): the one list for every installation.
    const bool routed = key || options.oldReleases.size() > 1;
    std::error_code ec;
    const fs::path out = fs::absolute(options.outFolder, ec);
    const fs::path releases = out / "OlineUpDate";
    std::vector<PlannedList> lists;
    PublishOutcome outcome;
    for (const fs::path& old : options.oldReleases) {
        std::string base;
        if (routed) {
            const std::optional<std::string> version = releaseVersion(old);
            if (!version)
                return refused((old / "KeloTalk.exe").string(),
                               "carries no product version of the form 0,9,0,0182; each "
                               "installed release's version picks its file list");
            base = *version;
            for (const PlannedList& list : lists) {
                if (list.base == base)
                    return refused(old.string(), "is a second installed release " + base);
            }
        }
        ReleaseDiff diff = compareReleases(old, options.newRelease);
        outcome.problems.insert(outcome.problems.end(), diff.refusals.begin(), diff.refusals.end());
        if (diff.refusals.empty() && diff.entries.empty())
            return refused(options.newRelease.string(),
                           "has no change from the installed release " + old.string() +
                               "; the launcher needs at least one entry besides the closing one");
        lists.push_back({base, std::move(diff.entries), {}, {}, old});
    }
    if (routed && outcome.problems.empty()) {
        // Against an empty folder: every file of the release, nothing removed.
        const fs::path empty = releases / ("." + options.version + ".empty");
        fs::remove_all(empty, ec);
        fs::create_directories(empty, ec);
        ReleaseDiff all = compareReleases(empty, options.newRelease);
        fs::remove_all(empty, ec);
        outcome.problems = std::move(all.refusals);
        lists.push_back({update_format::kAnyBase, std::move(all.entries), {}, {}, {}});
    }
    if (!outcome.problems.empty())
        return outcome;

    const fs::path sequenceFile = out / kSequenceFile;
    const std::uint64_t lastSequence = publishedSequence(sequenceFile).value_or(0);
    const std::uint64_t sequence = options.sequence.value_or(lastSequence + 1);
    if (key && sequence <= lastSequence)
        return refused("--sequence", std::to_string(sequence) + " is not above the published " +
                                         std::to_string(lastSequence));
    const std::int64_t expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() +
                                   std::int64_t{options.validDays} * 86400;
    // A new salt per release, so that a new release draws a new first group.
    ReleaseBinding binding;
    binding.rollout.hundredths = options.rolloutHundredths;
    if (key) {
        binding.rollout.saltHex = newRolloutSalt();
        if (binding.rollout.saltHex.empty())
            return refused("--rollout", "no random salt can be made");
    }
    binding.notes = {static_cast<std::int64_t>(notes->size()), sha256Of(*notes)};
    // Patches and compressed files are recorded in the signed manifests only.
    ServedForms forms;
    for (PlannedList& list : lists) {
        list.text = fileListText(list.entries, options.version);
        // The list must pass the applier's own reading whole.
        const installation::FileListReading reading = installation::parseFileList(list.text);
        if (!reading.ok())
            return refused(installation::kFileListName, installation::describe(reading.problem));
        if (key) {
            if (auto problem = signList(list, options, *key, sequence, expiresAt, binding,
                                        options.delta ? &forms : nullptr))
                return refused(problem->path, problem->reason);
        }
    }

    std::erase_if(forms, [](const auto& form) { return !form.second.record; });

    const fs::path release = releases / options.version;
    const fs::path answerFile = out / kVersionAnswerFile;
    if (fs::exists(release, ec))
        return refused(release.string(), "exists already; publish a new version");
    if (const auto latest = publishedVersion(answerFile); latest && *latest >= options.version)
        return refused(options.version, "is not newer than the published " + *latest);

    // Each step is durable before the next begins: the sequence number first, so that a
    // failure never leaves a live list whose number the next publication takes again; the
    // release, which no answer names yet; then the answers and the nginx files.
    const fs::path nginx = out / "nginx";
    fs::create_directories(nginx / "tmp", ec);
    const std::string answer = versionAnswer(options.version, options.baseUrl);
    const fs::path locations = nginx / "kelo-update-locations.conf";
    const fs::path maps = nginx / "kelo-update-maps.conf";
    const fs::path server = nginx / "kelo-update.conf";
    struct Step {
        fs::path target;
        std::function<StepResult()> run;
    };
    std::vector<Step> steps;
    const auto replace = [&files, &steps](const fs::path& file, std::string content) {
        steps.push_back({file, [&files, file, content = std::move(content)] {
                             return replaceFile(files, file, content);
                         }});
    };
    if (key)
        replace(sequenceFile, std::to_string(sequence) + "\n");
    steps.push_back(
        {release, [&] { return placeRelease(files, release, options, lists, forms, *notes); }});
    std::vector<std::string> bases;
    if (routed) {
        fs::create_directories(out / kAnswersFolder, ec);
        for (const PlannedList& list : lists) {
            if (list.base == update_format::kAnyBase)
                continue;
            bases.push_back(list.base);
            replace(out / kAnswersFolder / (list.base + ".txt"),
                    versionAnswerForBase(options.version, options.baseUrl, list.base));
        }
    }
    replace(answerFile, answer);
    if (routed)
        replace(maps, nginxMaps(bases));
    replace(locations, nginxLocations(routed));
    replace(server, nginxServer(options.baseUrl, out, locations, routed ? maps : fs::path()));
    replace(nginx / "nginx.conf", nginxMain(nginx, server));

    outcome.sequence = key ? std::optional(sequence) : std::nullopt;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        StepResult result = steps[i].run();
        if (result.inPlace)
            outcome.inPlace.push_back(steps[i].target.lexically_relative(out).generic_string());
        if (result.problem) {
            outcome.problems.push_back(std::move(*result.problem));
            for (std::size_t rest = result.inPlace ? i + 1 : i; rest < steps.size(); ++rest)
                outcome.notInPlace.push_back(
                    steps[rest].target.lexically_relative(out).generic_string());
            return outcome;
        }
    }
    outcome.published = true;
    outcome.entries = lists.front().entries;
    outcome.answer = answer;
    return outcome;
}

std::string describeFailure(const PublishOutcome& outcome) {
    std::string text;
    for (const Refusal& problem : outcome.problems)
        text += problem.path + ": " + problem.reason + "\n";
    std::vector<std::string> live;
    for (const std::string& path : outcome.inPlace) {
        if (path != kSequenceFile)
            live.push_back(path);
    }
    const bool numberUsed = live.size() < outcome.inPlace.size();
    if (live.empty()) {
        text += "nothing was published.\n";
    } else {
        text += "published only in part; in place now:";
        for (const std::string& path : live)
            text += " " + path;
        text += "\n";
        if (!outcome.notInPlace.empty()) {
            text += "still as before:";
            for (const std::string& path : outcome.notInPlace)
                text += " " + path;
            text += "\n";
        }
        text += "publish the next version to replace this one.\n";
    }
    if (numberUsed && outcome.sequence)
        text += "the sequence number " + std::to_string(*outcome.sequence) +
                " is used up: the next publication takes " + std::to_string(*outcome.sequence + 1) +
                ".\n";
    return text;
}

} // namespace kelo::publisher
