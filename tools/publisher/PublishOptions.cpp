/*
 * Parses the kelo_publish command line into one of the ParsedOptions shapes. parsePublishOptions
 * looks at the first word: "keygen", "refresh" and "rollout"/"halt"/"status" go to their own
 * parsers, and anything else is read as the publish command's named options. Every parser stops at
 * the first problem and returns failure(), whose result has only the error set. A help flag
 * returns either the general help flag or a command's own usage text. The value forms (version,
 * base address, positive numbers, the days range and the percent) are checked here, so later code
 * can rely on them.
 */
#include "PublishOptions.h"

#include "RolloutShare.h"

#include <regex>

namespace kelo::publisher {

namespace {

// Only error is filled; options, keygen, refresh, rollout and usage stay empty. The caller tells
// the outcome apart by which member is set.
ParsedOptions failure(std::string error) {
    ParsedOptions parsed;
    parsed.error = std::move(error);
    return parsed;
}

// Recognised only where a flag is expected. In keygen and refresh that is the odd positions, so
// "--private --help" takes "--help" as the key file name.
bool isHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// Every field but help keeps its default. keygen and refresh return this too, so their --help
// shows the general usage rather than a command text.
ParsedOptions helpRequested() {
    PublishOptions options;
    options.help = true;
    ParsedOptions parsed;
    parsed.options = options;
    return parsed;
}

// The launcher compares its built-in scheme and host character for character with the
// addresses of the version answer, so only the plain form is accepted.
bool isBaseUrl(const std::string& url) {
    static const std::regex form(R"(https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?)");
    return std::regex_match(url, form);
}

} // namespace

bool isVersionText(const std::string& version) {
    // Exactly one digit in each of the first three fields and four in the build: "0,9,0,0190"
    // matches, "0,10,0,0190" and "0,9,0,190" do not. The static regex is built once, on the first
    // call.
    static const std::regex form("[0-9],[0-9],[0-9],[0-9]{4}");
    return std::regex_match(version, form);
}

namespace {

ParsedOptions parseKeygen(const std::vector<std::string>& arguments) {
    // arguments[0] is "keygen", so flags and values are read as pairs from index 1. A flag in the
    // last position has no value and fails. A repeated flag overwrites the earlier one, so the
    // last one wins.
    KeygenOptions keygen;
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        if (isHelp(arguments[i]))
            return helpRequested();
        if (i + 1 == arguments.size())
            return failure(arguments[i] + " needs a value");
        if (arguments[i] == "--private")
            keygen.privateKeyFile = arguments[i + 1];
        else if (arguments[i] == "--public")
            keygen.publicKeyFile = arguments[i + 1];
        else
            return failure("unknown argument \"" + arguments[i] + "\"");
    }
    // An empty value given on the command line also lands here, as if the flag were missing.
    if (keygen.privateKeyFile.empty() || keygen.publicKeyFile.empty())
        return failure("keygen needs --private FILE and --public FILE");
    ParsedOptions parsed;
    parsed.keygen = keygen;
    return parsed;
}

std::optional<std::uint64_t> positive(const std::string& text) {
    // At most 18 digits keeps the value below 10^18, well inside std::uint64_t, so stoull cannot
    // overflow. Signs, blanks and the empty string are refused before it is called. Leading zeros
    // are accepted: "007" gives 7, while "0" and "000" give nullopt.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::uint64_t value = std::stoull(text);
    return value > 0 ? std::optional(value) : std::nullopt;
}

std::optional<int> validDays(const std::string& text) {
    // From 1 to 3650 inclusive, so the cast to int always fits: "3650" gives 3650, "3651" and "0"
    // give nullopt.
    const auto days = positive(text);
    if (!days || *days > 3650)
        return std::nullopt;
    return static_cast<int>(*days);
}

constexpr char kValidDaysError[] = "--valid-days needs a whole number from 1 to 3650";

ParsedOptions parseRefresh(const std::vector<std::string>& arguments) {
    // out and key record that --out and --sign-key came with non-empty values; --valid-days is
    // optional and keeps kDefaultValidDays. An empty value for --out or --sign-key falls through
    // to the last branch, so "refresh --out ''" is reported as unknown argument "--out".
    RefreshOptions refresh;
    bool out = false, key = false;
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        if (isHelp(arguments[i]))
            return helpRequested();
        if (i + 1 == arguments.size())
            return failure(arguments[i] + " needs a value");
        const std::string& value = arguments[i + 1];
        if (arguments[i] == "--out" && !value.empty()) {
            refresh.outFolder = value;
            out = true;
        } else if (arguments[i] == "--sign-key" && !value.empty()) {
            refresh.signingKey = value;
            key = true;
        } else if (arguments[i] == "--valid-days") {
            const auto days = validDays(value);
            if (!days)
                return failure(kValidDaysError);
            refresh.validDays = *days;
        } else {
            return failure("unknown argument \"" + arguments[i] + "\"");
        }
    }
    if (!out || !key)
        return failure("refresh needs --out DIR and --sign-key FILE");
    ParsedOptions parsed;
    parsed.refresh = refresh;
    return parsed;
}

constexpr char kRolloutUsage[] =
    R"(Usage: kelo_publish rollout --percent P --sign-key FILE OUT

Offers the live release of the served tree OUT to P percent of installations (0 to 100, at
most two decimals): every base's manifest is re-signed with the next sequence number and the
new share; lists, files and the expiry stay as they are. Installations keep their draw while
the share grows: one taken at 10 % is taken at 20 %. Every manifest is checked and re-signed
before the first is replaced.
)";

constexpr char kHaltUsage[] = R"(Usage: kelo_publish halt --sign-key FILE OUT

Stops offering the live release of the served tree OUT: every base's manifest is re-signed
with the next sequence number and a share of 0. Installations already updated stay; none more
is offered the release. A launcher that has seen the halt refuses the manifest from before it.
Resume with "kelo_publish rollout --percent P".
)";

constexpr char kStatusUsage[] = R"(Usage: kelo_publish status OUT

Prints the live release of the served tree OUT and, for each base's manifest, its share,
sequence number and expiry.
)";

// Only usage is set. The caller prints it for a command's --help instead of running anything.
ParsedOptions usage(const char* text) {
    ParsedOptions parsed;
    parsed.usage = text;
    return parsed;
}

// "rollout", "halt" and "status": named values, then the served tree.
ParsedOptions parseRollout(const std::vector<std::string>& arguments) {
    // Unlike keygen and refresh, arguments are taken one at a time, so the positional OUT may
    // stand anywhere: "halt /srv/tree --sign-key k.pem" gives OUT "/srv/tree" and key "k.pem".
    // Repeating a flag is an error here, and a value is taken as it stands even if it starts with
    // "--".
    RolloutOptions rollout;
    const std::string& command = arguments.front();
    // Anything other than "rollout" or "halt" counts as status; parsePublishOptions calls this
    // only for the three words.
    rollout.action = command == "rollout" ? RolloutOptions::Action::Rollout
                     : command == "halt"  ? RolloutOptions::Action::Halt
                                          : RolloutOptions::Action::Status;
    const char* text = command == "rollout" ? kRolloutUsage
                       : command == "halt"  ? kHaltUsage
                                            : kStatusUsage;
    std::optional<std::string> percent, key, out;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isHelp(argument))
            return usage(text);
        std::optional<std::string>* target = nullptr;
        // Each flag is recognised only for the commands that use it. "--percent" under halt, or
        // "--sign-key" under status, finds no target and is refused below because it starts with
        // "--".
        if (argument == "--percent" && rollout.action == RolloutOptions::Action::Rollout)
            target = &percent;
        else if (argument == "--sign-key" && rollout.action != RolloutOptions::Action::Status)
            target = &key;
        if (target == nullptr) {
            // The first argument that is not a recognised flag becomes OUT; a second one is
            // refused.
            if (argument.starts_with("--") || out)
                return failure(command + ": unknown argument \"" + argument + "\"");
            out = argument;
            continue;
        }
        if (i + 1 == arguments.size())
            return failure(argument + " needs a value");
        if (target->has_value())
            return failure(argument + " is given twice");
        *target = arguments[++i];
    }
    // An empty OUT counts as missing.
    if (!out || out->empty())
        return failure(command + " needs the served tree OUT");
    rollout.outFolder = *out;
    if (rollout.action != RolloutOptions::Action::Status) {
        if (!key || key->empty())
            return failure(command + " needs --sign-key FILE");
        rollout.signingKey = *key;
    }
    if (rollout.action == RolloutOptions::Action::Rollout) {
        // A missing --percent and one that parsePercent refuses lead to the same message.
        const auto hundredths =
            percent ? update_format::parsePercent(*percent, true) : std::nullopt;
        if (!hundredths)
            return failure("rollout needs --percent P, from 0 to 100 with at most two decimals");
        rollout.hundredths = *hundredths;
    }
    ParsedOptions parsed;
    parsed.rollout = rollout;
    return parsed;
}

} // namespace

ParsedOptions parsePublishOptions(const std::vector<std::string>& arguments) {
    // The publish form has no command word, so its loop starts at index 0. An empty argument list
    // reaches that form and fails with "--old is required".
    if (!arguments.empty() && arguments.front() == "keygen")
        return parseKeygen(arguments);
    if (!arguments.empty() && arguments.front() == "refresh")
        return parseRefresh(arguments);
    if (!arguments.empty() && (arguments.front() == "rollout" || arguments.front() == "halt" ||
                               arguments.front() == "status"))
        return parseRollout(arguments);
    PublishOptions options;
    std::optional<std::string> newRelease, notes, version, baseUrl, out, signKey, sequence, days,
        share;
    // Each flag maps to the optional it fills. The required check further down tells the optional
    // flags apart by pointer identity, and it reports the first missing flag in this table's
    // order.
    const std::pair<const char*, std::optional<std::string>*> named[] = {
        {"--new", &newRelease},    {"--notes", &notes},     {"--version", &version},
        {"--base-url", &baseUrl},  {"--out", &out},         {"--sign-key", &signKey},
        {"--sequence", &sequence}, {"--valid-days", &days}, {"--rollout", &share},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isHelp(argument))
            return helpRequested();
        // These two take no value; the last one given wins, and the default is delta.
        if (argument == "--delta" || argument == "--no-delta") {
            options.delta = argument == "--delta";
            continue;
        }
        std::optional<std::string>* target = nullptr;
        for (const auto& [name, value] : named) {
            if (argument == name)
                target = value;
        }
        // --old is not in the table because it is the only flag that may repeat; it is appended to
        // oldReleases instead of filling an optional.
        if (target == nullptr && argument != "--old")
            return failure("unknown argument \"" + argument + "\"");
        // This check runs before the --old branch, so a trailing "--old" fails here as well.
        if (i + 1 == arguments.size())
            return failure(argument + " needs a value");
        if (argument == "--old") {
            options.oldReleases.emplace_back(arguments[++i]);
            continue;
        }
        if (target->has_value())
            return failure(argument + " is given twice");
        *target = arguments[++i];
    }
    if (options.oldReleases.empty())
        return failure("--old is required");
    // Every table entry except --sign-key, --sequence, --valid-days and --rollout must be present
    // and non-empty. Without both --new and --out, the error names --new, because it comes first
    // in the table.
    for (const auto& [name, value] : named) {
        const bool optional =
            value == &signKey || value == &sequence || value == &days || value == &share;
        if (!optional && (!value->has_value() || value->value().empty()))
            return failure(std::string(name) + " is required");
    }
    // *version is set here, because the required check above returns for a missing or empty one.
    if (!isVersionText(*version))
        return failure("--version \"" + *version +
                       "\" is not a version like 0,9,0,0190 (three digits and a "
                       "four-digit build number, separated by commas)");
    std::string url = *baseUrl;
    if (url.ends_with('/'))
        url.pop_back();
    if (!isBaseUrl(url))
        return failure("--base-url \"" + *baseUrl +
                       "\" is not of the form https://HOST or https://HOST:PORT (or http://)");
    // Checked with positive(), so "0", "-1" and a number of more than 18 digits are all refused.
    if (sequence) {
        options.sequence = positive(*sequence);
        if (!options.sequence)
            return failure("--sequence needs a whole number above 0");
    }
    if (days) {
        const auto valid = validDays(*days);
        if (!valid)
            return failure(kValidDaysError);
        options.validDays = *valid;
    }
    if (share) {
        const auto hundredths = update_format::parsePercent(*share, true);
        if (!hundredths)
            return failure("--rollout needs a share from 0 to 100 with at most two decimals");
        options.rolloutHundredths = *hundredths;
    }
    // Only a signed manifest carries a rollout: an unsigned launcher offers every release.
    if ((sequence || days || share) && !signKey)
        return failure("--sequence, --valid-days and --rollout go with --sign-key");
    // The value checks above run before the --sign-key rule, so "--sequence 0" without a key
    // reports the sequence error first.
    if (signKey)
        options.signingKey = *signKey;

    // The fields are stored only once every check has passed; baseUrl gets the stripped address,
    // not the argument as given.
    options.newRelease = *newRelease;
    options.notesFile = *notes;
    options.version = *version;
    options.baseUrl = url;
    options.outFolder = *out;
    ParsedOptions parsed;
    parsed.options = options;
    return parsed;
}

// The text is fixed and is not built from the option table above. A flag added to one has to be
// added to the other by hand.
std::string publishUsage() {
    return R"(Usage: kelo_publish --old DIR [--old DIR...] --new DIR --notes FILE --version V
                    --base-url URL --out DIR [--sign-key FILE [--sequence N] [--valid-days N]
                    [--delta|--no-delta] [--rollout PERCENT]]
       kelo_publish refresh --out DIR --sign-key FILE [--valid-days N]
       kelo_publish rollout --percent P --sign-key FILE DIR
       kelo_publish halt --sign-key FILE DIR
       kelo_publish status DIR
       kelo_publish keygen --private FILE --public FILE

Publishes a new Kelo client release for the launcher's online update.

  --old DIR        the folder of an installed release, as it was shipped; repeat it for
                   every release the clients may have installed
  --new DIR        the folder of the new release
  --notes FILE     the update notes (UTF-8 text) shown after the download
  --version V      the new version, e.g. 0,9,0,0190 (compared as text by the launcher)
  --base-url URL   https://HOST[:PORT] (or http://), exactly the scheme and host built
                   into the launcher
  --out DIR        the tree that the update server serves (created when missing)
  --sign-key FILE  sign every file list with this private key (see keygen); programs built
                   with its public key accept only lists it signed
  --sequence N     the signed lists' sequence number, above every one published before;
                   by default one above the last one recorded in DIR/release_sequence.txt
  --valid-days N   signed lists expire after N days (default 30); run "refresh" daily
  --delta          (the default) signed, also serve for each changed file a zstd patch
                   against each --old release's file, where smaller than the file
                   compressed, and every other file zstd-compressed, where smaller than
                   itself; signed clients fetch those and check the result's SHA-256.
                   The whole files are served as before. --no-delta serves whole files only
  --rollout P      signed, offer the release to P percent of installations (default 100;
                   at most two decimals); each installation draws with its own random
                   number against a salt made for this release
  --help           this text

  refresh          re-signs the live release's lists in DIR (those of the version that
                   latest_version.txt names) with a new expiry, --valid-days from now, and
                   the same sequence number; run it daily (a systemd timer), so that live
                   lists never expire while a list withdrawn by a later release soon does.
                   Lists not signed by the key are refused and nothing changes.

  rollout, halt    re-sign every base's manifest of the live release with the next
                   sequence number and a new share (halt: 0); lists and files stay. See
                   "kelo_publish rollout --help".
  status           prints the live release's share, sequence number and expiry per base.

  keygen           writes a new ECDSA P-256 key pair as PEM: the private key (mode 0600,
                   never overwritten) for --sign-key, the public key for the build setting
                   KELO_UPDATE_PUBLIC_KEY. A private key file that others may read is refused.

It writes below DIR:
  OlineUpDate/V/mft_files.txt   the file list: "- PATH 0" for every file that the new
                                release no longer has, "+ PATH SIZE" for every new or
                                changed file, then "+ mft_info.txt 0" and "#V"
  OlineUpDate/V/mft_manifest.txt  signed: the manifest beside each list, which records the
                                list, the files' SHA-256 and more (tools/publisher/README.md)
  OlineUpDate/V/mft_info.txt    the notes
  OlineUpDate/V/repos/PATH      every new or changed file
  latest_version.txt            the answer to /auto_update_new.php?action=auto&ver=...:
                                V#URL/OlineUpDate/V/mft_files.txt#URL/OlineUpDate/V/repos/
  nginx/kelo-update-locations.conf   the locations that serve the tree: the answer for any
                                ver, the release files, and "repos//PATH" like "repos/PATH"
  nginx/kelo-update.conf        a server block listening on the base address's host and port;
                                for https it includes nginx/kelo-update-tls.conf, your own
                                file with ssl_certificate and ssl_certificate_key
  nginx/nginx.conf              a whole configuration for running the server alone:
                                nginx -p DIR/nginx -c DIR/nginx/nginx.conf -e DIR/nginx/error.log
                                (add -g 'daemon off;' to keep it in the foreground; as root,
                                its workers run as nginx's default user, who must be able to
                                read DIR, or add -g 'user USER;')

One list per installed release: with --sign-key, or with more than one --old, each --old
release (its version is the product version of its KeloTalk.exe) gets its own list in
OlineUpDate/V/bases/BASE/mft_files.txt and its own answer in answers/BASE.txt, whose list
address ends in "?base=BASE"; OlineUpDate/V/mft_files.txt then names every file of the new
release and nothing to remove, for an installation of any other version, and
latest_version.txt answers those. nginx/kelo-update-maps.conf holds the two nginx maps that
route by "ver" and "base" and must be included in the http block (nginx.conf does). Signed
lists bind their base version ("*" for the list naming every file), the sequence number and
the expiry time; the last sequence number is kept in DIR/release_sequence.txt.

Both the launcher and the applier pass over the last entry line before the version line;
"+ mft_info.txt 0" stands there because it is harmless to both: its size adds nothing to the
launcher's progress, and were it ever applied, a "+" entry without a staged file is passed
over.

Every path must be usable by both readers of the list, which read it as UTF-8 whatever the
locale, so a release is refused, with the reason for each file, when a path holds a blank,
"#", a control character, a ".." component, a backslash or a colon, is longer than 259
characters, is not valid UTF-8, names a file mft_files.txt or lies below a top-level folder
"mftapply" (the staging folder), when a file is not a regular file (links included), is
2 GiB or larger, or a folder of the installed release became a file. The installation
folder, "mftapply/" and a path together must stay within 259 characters on the clients.
Empty folders are not published. A version that is already published, or not newer than the
latest published one, is refused.

Unsigned with one --old, the answer is the same for every installed version: clients must be
at the --old release for the file list to fit them.

A publication puts its parts in place in this order, each on disk before the next: the
sequence number, the release folder, the answers and the nginx files. A failure on the way
says what is in place and what is still as before; the sequence number is then used up.

Exit codes: 0 published (keys written, lists re-signed), 1 refused or failed (see the
messages for what is in place), 2 wrong arguments.
)";
}

} // namespace kelo::publisher
