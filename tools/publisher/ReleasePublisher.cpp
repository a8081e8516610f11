#include "ReleasePublisher.h"

#include "FileList.h"
#include "NginxSiteConfig.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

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

bool writeWhole(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return static_cast<bool>(out);
}

// Replaces \p file so that a reader sees the old content or the new, never a part.
bool replaceWhole(const fs::path& file, const std::string& content) {
    const fs::path temporary = file.string() + ".new";
    std::error_code ec;
    if (!writeWhole(temporary, content)) {
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, file, ec);
    return !ec;
}

bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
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

// Writes the release into \p folder. \return the problem, if any.
std::optional<Refusal> writeRelease(const fs::path& folder, const PublishOptions& options,
                                    const std::vector<ReleaseEntry>& entries,
                                    const std::string& listText, const std::string& notes) {
    std::error_code ec;
    fs::create_directories(folder / "repos", ec);
    if (ec)
        return Refusal{folder.string(), "cannot be created: " + ec.message()};
    if (!writeWhole(folder / applier::kFileListName, listText) ||
        !writeWhole(folder / "mft_info.txt", notes))
        return Refusal{folder.string(), "cannot be written"};
    for (const ReleaseEntry& entry : entries) {
        if (entry.action != '+')
            continue;
        const fs::path target = folder / "repos" / entry.path;
        fs::create_directories(target.parent_path(), ec);
        if (!ec)
            fs::copy_file(options.newRelease / entry.path, target, ec);
        if (ec)
            return Refusal{entry.path, "cannot be copied: " + ec.message()};
        // The server's workers may run as another user.
        fs::permissions(target, fs::perms(0644), ec);
    }
    return std::nullopt;
}

} // namespace

std::string versionAnswer(const std::string& version, const std::string& baseUrl) {
    const std::string release = baseUrl + "/OlineUpDate/" + version + "/";
    return version + "#" + release + applier::kFileListName + "#" + release + "repos/";
}

PublishOutcome publishRelease(const PublishOptions& options) {
    for (const fs::path& folder : {options.oldRelease, options.newRelease}) {
        if (!fs::is_directory(folder))
            return refused(folder.string(), "is not a folder");
    }
    const std::optional<std::string> notes =
        fs::is_regular_file(options.notesFile) ? readWhole(options.notesFile) : std::nullopt;
    if (!notes)
        return refused(options.notesFile.string(), "cannot be read");
    if (!isUtf8(*notes))
        return refused(options.notesFile.string(), "is not UTF-8 text");

    ReleaseDiff diff = compareReleases(options.oldRelease, options.newRelease);
    if (!diff.refusals.empty()) {
        PublishOutcome outcome;
        outcome.problems = std::move(diff.refusals);
        return outcome;
    }
    if (diff.entries.empty())
        return refused(options.newRelease.string(),
                       "has no change from the installed release; the launcher needs at least "
                       "one entry besides the closing one");
    const std::string listText = fileListText(diff.entries, options.version);
    // The list must pass the applier's own reading whole.
    const applier::FileListReading reading = applier::parseFileList(listText);
    if (!reading.ok())
        return refused(applier::kFileListName, applier::describe(reading.problem));

    std::error_code ec;
    const fs::path out = fs::absolute(options.outFolder, ec);
    const fs::path releases = out / "OlineUpDate";
    const fs::path release = releases / options.version;
    const fs::path answerFile = out / kVersionAnswerFile;
    if (fs::exists(release, ec))
        return refused(release.string(), "exists already; publish a new version");
    if (const auto latest = publishedVersion(answerFile); latest && *latest >= options.version)
        return refused(options.version, "is not newer than the published " + *latest);

    // The release appears under its name only when it is complete.
    const fs::path partial = releases / ("." + options.version + ".partial");
    fs::remove_all(partial, ec);
    if (auto problem = writeRelease(partial, options, diff.entries, listText, *notes)) {
        fs::remove_all(partial, ec);
        PublishOutcome outcome;
        outcome.problems.push_back(std::move(*problem));
        return outcome;
    }
    fs::rename(partial, release, ec);
    if (ec) {
        fs::remove_all(partial, ec);
        return refused(release.string(), "cannot be put in place");
    }

    const fs::path nginx = out / "nginx";
    fs::create_directories(nginx / "tmp", ec);
    const std::string answer = versionAnswer(options.version, options.baseUrl);
    const fs::path locations = nginx / "kelo-update-locations.conf";
    const fs::path server = nginx / "kelo-update.conf";
    if (!replaceWhole(answerFile, answer) || !replaceWhole(locations, nginxLocations()) ||
        !replaceWhole(server, nginxServer(options.baseUrl, out, locations)) ||
        !replaceWhole(nginx / "nginx.conf", nginxMain(nginx, server)))
        return refused(out.string(), "the version answer or the nginx files cannot be written");

    PublishOutcome outcome;
    outcome.published = true;
    outcome.entries = std::move(diff.entries);
    outcome.answer = answer;
    return outcome;
}

} // namespace kelo::publisher
