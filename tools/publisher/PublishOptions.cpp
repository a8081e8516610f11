#include "PublishOptions.h"

#include <regex>

namespace kelo::publisher {

namespace {

// The launcher compares its built-in scheme and host character for character with the
// addresses of the version answer, so only the plain form is accepted.
bool isBaseUrl(const std::string& url) {
    static const std::regex form(R"(https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?)");
    return std::regex_match(url, form);
}

} // namespace

bool isVersionText(const std::string& version) {
    static const std::regex form("[0-9],[0-9],[0-9],[0-9]{4}");
    return std::regex_match(version, form);
}

ParsedOptions parsePublishOptions(const std::vector<std::string>& arguments) {
    PublishOptions options;
    std::optional<std::string> oldRelease, newRelease, notes, version, baseUrl, out;
    const std::pair<const char*, std::optional<std::string>*> named[] = {
        {"--old", &oldRelease},  {"--new", &newRelease},   {"--notes", &notes},
        {"--version", &version}, {"--base-url", &baseUrl}, {"--out", &out},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return {options, {}};
        }
        std::optional<std::string>* target = nullptr;
        for (const auto& [name, value] : named) {
            if (argument == name)
                target = value;
        }
        if (target == nullptr)
            return {std::nullopt, "unknown argument \"" + argument + "\""};
        if (i + 1 == arguments.size())
            return {std::nullopt, argument + " needs a value"};
        if (target->has_value())
            return {std::nullopt, argument + " is given twice"};
        *target = arguments[++i];
    }
    for (const auto& [name, value] : named) {
        if (!value->has_value() || value->value().empty())
            return {std::nullopt, std::string(name) + " is required"};
    }
    if (!isVersionText(*version))
        return {std::nullopt, "--version \"" + *version +
                                  "\" is not a version like 0,9,0,0190 (three digits and a "
                                  "four-digit build number, separated by commas)"};
    std::string url = *baseUrl;
    if (url.ends_with('/'))
        url.pop_back();
    if (!isBaseUrl(url))
        return {std::nullopt, "--base-url \"" + *baseUrl +
                                  "\" is not of the form http://HOST or http://HOST:PORT"};

    options.oldRelease = *oldRelease;
    options.newRelease = *newRelease;
    options.notesFile = *notes;
    options.version = *version;
    options.baseUrl = url;
    options.outFolder = *out;
    return {options, {}};
}

std::string publishUsage() {
    return R"(Usage: kelo_publish --old DIR --new DIR --notes FILE --version V --base-url URL --out DIR

Publishes a new Kelo client release for the launcher's online update.

  --old DIR        the folder of the installed release, as it was shipped
  --new DIR        the folder of the new release
  --notes FILE     the update notes (UTF-8 text) shown after the download
  --version V      the new version, e.g. 0,9,0,0190 (compared as text by the launcher)
  --base-url URL   http://HOST[:PORT], exactly the scheme and host built into the launcher
  --out DIR        the tree that the update server serves (created when missing)
  --help           this text

It writes below DIR:
  OlineUpDate/V/mft_files.txt   the file list: "- PATH 0" for every file that the new
                                release no longer has, "+ PATH SIZE" for every new or
                                changed file, then "+ mft_info.txt 0" and "#V"
  OlineUpDate/V/mft_info.txt    the notes
  OlineUpDate/V/repos/PATH      every new or changed file
  latest_version.txt            the answer to /auto_update_new.php?action=auto&ver=...:
                                V#URL/OlineUpDate/V/mft_files.txt#URL/OlineUpDate/V/repos/
  nginx/kelo-update-locations.conf   the locations that serve the tree: the answer for any
                                ver, the release files, and "repos//PATH" like "repos/PATH"
  nginx/kelo-update.conf        a server block listening on the base address's host and port
  nginx/nginx.conf              a whole configuration for running the server alone:
                                nginx -p DIR/nginx -c DIR/nginx/nginx.conf -e DIR/nginx/error.log
                                (add -g 'daemon off;' to keep it in the foreground; as root,
                                its workers run as nginx's default user, who must be able to
                                read DIR, or add -g 'user USER;')

Both the launcher and the applier pass over the last entry line before the version line;
"+ mft_info.txt 0" stands there because it is harmless to both: its size adds nothing to the
launcher's progress, and were it ever applied, a "+" entry without a staged file is passed
over.

Every path must be usable by both readers of the list, so a release is refused, with the
reason for each file, when a path holds a blank, "#", a control character, "..", a backslash
or a colon, is longer than 259 characters, is not valid text in the current locale, names
a file mft_files.txt or lies below a top-level folder "mftapply" (the staging folder), when
a file is not a regular file (links included), is 2 GiB or larger, or a folder of the
installed release became a file. The installation folder, "mftapply/" and a path together
must stay within 259 characters on the clients. Empty folders are not published. A version
that is already published, or not newer than the latest published one, is refused.

The answer is the same for every installed version: clients must be at the --old release
for the file list to fit them.

Exit codes: 0 published, 1 refused or failed (nothing is published), 2 wrong arguments.
)";
}

} // namespace kelo::publisher
