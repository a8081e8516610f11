/*
 * Verifies and parses the signed update manifest and the file list it covers, and writes the same
 * format back. checkSignedManifest takes the last "signature" line, verifies it over all bytes
 * before it and only then lets readManifest parse them in a fixed key order. checkSignedList adds
 * the list's size, its digest against the manifest and readList's match of "+" entries to file
 * records. trustProblem then weighs the result against the installation, and manifestText with
 * signatureLine produce text that these readers accept.
 */
#include "SignedList.h"

#include "EntryPathRule.h"
#include "TextSplit.h"

#include "kelo/platform/Sha256.h"
#include "kelo/platform/SignatureCheck.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kelo::update_format {

namespace {

constexpr std::string_view kHeader = "kelo-update-manifest 1";
constexpr std::string_view kSignatureKey = "signature ";

template <typename Number> std::optional<Number> decimal(std::string_view text) {
    // At most 19 digits and no sign; a 19-digit value above the type's maximum makes from_chars
    // fail, so it is refused too. Leading zeros are accepted.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isSha256Hex(std::string_view text) {
    // Exactly 64 lowercase hex digits, the form every digest field must take.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string sha256Of(std::string_view bytes) {
    platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

struct Entry {
    std::string_view action;
    std::string_view path;
    std::int64_t size;
};

SignedListCheck refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

// Reads the manifest's signed text into \p info. \return the problem, if any.
std::string readManifest(std::string_view message, SignedListInfo& info) {
    const std::vector<std::string_view> lines = splitLines(message);
    std::size_t i = 0;
    // Returns the rest of line i only when it is KEY, a blank and more, and moves on only then; an
    // optional key that is absent leaves i where it was for the next key.
    auto next = [&](std::string_view key) -> std::optional<std::string_view> {
        if (i == lines.size())
            return std::nullopt;
        const std::string_view line = lines[i];
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ')
            return std::nullopt;
        ++i;
        return line.substr(key.size() + 1);
    };
    // Keys must come in this order: header, list, version, one or more base, sequence, expires, an
    // optional rollout and notes, then the file groups.
    if (i == lines.size() || lines[i++] != kHeader)
        return "the manifest does not start with \"" + std::string(kHeader) + "\"";
    const auto list = next("list");
    if (!list || !isSha256Hex(*list))
        return "the manifest records no list digest";
    info.listSha256Hex = *list;
    const auto version = next("version");
    // A version with a blank is refused, because the list's version line and every key line split
    // on blanks.
    if (!version || version->empty() || version->find(' ') != std::string_view::npos)
        return "the signed version is missing or malformed";
    info.version = *version;
    // Collects consecutive base lines; at least one is needed below.
    while (const auto base = next("base")) {
        if (base->empty() || base->find(' ') != std::string_view::npos)
            return "a base version is malformed";
        info.bases.emplace_back(*base);
    }
    if (info.bases.empty())
        return "the manifest names no base version";
    const auto sequence = next("sequence");
    const auto sequenceNumber = sequence ? decimal<std::uint64_t>(*sequence) : std::nullopt;
    if (!sequenceNumber)
        return "the sequence number is missing or malformed";
    info.sequence = *sequenceNumber;
    const auto expires = next("expires");
    const auto expiresAt = expires ? decimal<std::int64_t>(*expires) : std::nullopt;
    if (!expiresAt)
        return "the expiry time is missing or malformed";
    info.expiresAt = *expiresAt;
    if (const auto rollout = next("rollout")) {
        info.rollout = parseRolloutFields(*rollout);
        if (!info.rollout)
            return "the rollout is not \"rollout PERCENT SALT\" with two decimals, 0 to 100";
    }
    if (const auto notes = next("notes")) {
        const std::vector<std::string_view> fields = splitFields(*notes);
        // The size is read only when there are exactly two fields.
        const auto size = fields.size() == 2 ? decimal<std::int64_t>(fields[0]) : std::nullopt;
        if (!size || !isSha256Hex(fields[1]))
            return "the notes record is not \"notes SIZE SHA256\"";
        info.notes = SignedNotes{*size, std::string(fields[1])};
    }
    // "KEY SIZE SHA256 [BASE-SHA256] PATH" for the file and its forms on the wire.
    auto packing =
        [](std::string_view text, bool withBase,
           const std::string* path) -> std::optional<std::pair<SignedPacking, std::string_view>> {
        const std::vector<std::string_view> fields = splitFields(text);
        if (fields.size() != (withBase ? 4u : 3u))
            return std::nullopt;
        const auto size = decimal<std::int64_t>(fields[0]);
        const std::string_view at = fields.back();
        // The last field is the path; for a patch or packed form it must also equal the file's own
        // path, so a form never names another file.
        if (!size || !isSha256Hex(fields[1]) || (withBase && !isSha256Hex(fields[2])) ||
            entryPathProblem(at) || (path && at != *path))
            return std::nullopt;
        // The base digest stays empty for forms without one, which appendPacking relies on to omit
        // it.
        return std::pair{
            SignedPacking{
                *size, std::string(fields[1]), withBase ? std::string(fields[2]) : "", {}},
            at};
    };
    // "frame SIZE SHA256" lines after a form's line, one per frame in order.
    auto readFrames = [&](SignedPacking& form) {
        // Takes frame lines until the first other key; their count is checked later against the
        // file's size by framedFormProblem.
        while (const auto frame = next("frame")) {
            const std::vector<std::string_view> fields = splitFields(*frame);
            const auto size = fields.size() == 2 ? decimal<std::int64_t>(fields[0]) : std::nullopt;
            if (!size || !isSha256Hex(fields[1]))
                return false;
            form.frames.push_back({*size, std::string(fields[1])});
        }
        return true;
    };
    while (const auto file = next("file")) {
        const auto record = packing(*file, false, nullptr);
        // File sizes above 2147483647 are refused; patch and packed sizes have no such bound here.
        if (!record || record->first.size > std::numeric_limits<std::int32_t>::max())
            return "a file record is not \"file SIZE SHA256 PATH\"";
        SignedFile signedFile{std::string(record->second), record->first.size,
                              record->first.sha256Hex, std::nullopt, std::nullopt};
        // A file's patch, if any, must come before its packed form.
        if (const auto patch = next("patch")) {
            const auto form = packing(*patch, true, &signedFile.path);
            if (!form)
                return "a patch record is not \"patch SIZE SHA256 BASE-SHA256 PATH\" of the "
                       "file before it";
            signedFile.patch = form->first;
            if (!readFrames(*signedFile.patch))
                return "a frame record of a patch is not \"frame SIZE SHA256\"";
        }
        if (const auto packed = next("packed")) {
            const auto form = packing(*packed, false, &signedFile.path);
            if (!form)
                return "a packed record is not \"packed SIZE SHA256 PATH\" of the file before it";
            signedFile.packed = form->first;
            if (!readFrames(*signedFile.packed))
                return "a frame record of a packed file is not \"frame SIZE SHA256\"";
        }
        info.files.push_back(std::move(signedFile));
    }
    // i + 1 is the 1-based number of the first line no key took.
    if (i != lines.size())
        return "line " + std::to_string(i + 1) + " of the manifest is not understood";
    return {};
}

// Reads the list's canonical lines against the verified \p info. \return the problem, if any.
std::string readList(std::string_view list, const SignedListInfo& info) {
    // The list must end with a line break, so its last line is complete.
    if (!list.ends_with('\n'))
        return "the list does not end with a line break";
    const std::vector<std::string_view> lines = splitLines(list);
    std::size_t i = 0;
    std::vector<Entry> entries;
    // Entry lines run until the first line holding "#", which must then be the version line.
    for (; i < lines.size() && lines[i].find('#') == std::string_view::npos; ++i) {
        const std::vector<std::string_view> fields = splitFields(lines[i]);
        std::optional<std::int64_t> size;
        if (fields.size() == 3)
            size = decimal<std::int64_t>(fields[2]);
        if (fields.size() != 3 || (fields[0] != "+" && fields[0] != "-") || !size ||
            *size > std::numeric_limits<std::int32_t>::max())
            return "entry line " + std::to_string(i + 1) + " is not \"+|- PATH SIZE\"";
        if (const auto problem = entryPathProblem(fields[1]))
            return "entry line " + std::to_string(i + 1) + ": " + *problem;
        entries.push_back({fields[0], fields[1], *size});
    }
    if (i == lines.size())
        return "no version line";
    // Compared to the signed version, so the list cannot name another release.
    if (lines[i] != "#" + info.version)
        return "the version line is not \"#" + info.version + "\"";
    if (i + 1 != lines.size())
        return "the list goes on after its version line";

    // The records follow the "+" entries that a reader acts on (all but the last entry line),
    // one for one and in order.
    std::size_t record = 0;
    // With entries "+ a 1", "- b 0", "+ c 2", the records must be exactly one for a; c, as the
    // last entry line, needs none.
    for (std::size_t e = 0; e + 1 < entries.size(); ++e) {
        if (entries[e].action != "+")
            continue;
        // Records are consumed in entry order, so a record out of order fails here.
        if (record == info.files.size() || info.files[record].path != entries[e].path ||
            info.files[record].size != entries[e].size)
            return "the entry " + std::string(entries[e].path) + " has no matching file record";
        ++record;
    }
    if (record != info.files.size())
        return "a file record has no entry";
    return {};
}

void appendPacking(std::string& text, std::string_view key, const SignedPacking& form,
                   const std::string& path) {
    text += std::string(key) + " " + std::to_string(form.size) + " " + form.sha256Hex + " ";
    if (!form.baseSha256Hex.empty())
        text += form.baseSha256Hex + " ";
    text += path + "\n";
    for (const SignedFrame& frame : form.frames)
        text += "frame " + std::to_string(frame.size) + " " + frame.sha256Hex + "\n";
}

} // namespace

SignedListCheck checkSignedManifest(std::string_view manifestBytes, std::string_view publicKeyPem) {
    if (manifestBytes.empty())
        return refused("the list has no signed manifest");
    // Size is refused before any hashing or signature work.
    if (manifestBytes.size() > kMaxManifestBytes)
        return refused("the manifest is larger than 4 MiB");
    std::string_view body = manifestBytes;
    if (body.ends_with('\n'))
        body.remove_suffix(1);
    // rfind returns npos when there is no line break, and npos + 1 wraps to 0.
    const std::size_t lineStart = body.rfind('\n') + 1; // 0 when there is a single line
    const std::string_view last = body.substr(lineStart);
    if (!last.starts_with(kSignatureKey))
        return refused("the manifest is not signed");
    // The signed message keeps the line break before the signature line, so it ends with "\n".
    const std::string_view message = manifestBytes.substr(0, lineStart);
    // Only authentic bytes are parsed.
    if (!platform::verifySignature(publicKeyPem, message, last.substr(kSignatureKey.size())))
        return refused("the manifest's signature is not valid under the update key");
    SignedListInfo info;
    if (std::string problem = readManifest(message, info); !problem.empty())
        return refused("signed manifest: " + problem);
    return {std::move(info), {}};
}

SignedListCheck readManifestUnchecked(std::string_view manifestBytes) {
    // Unlike checkSignedManifest, oversized input is cut to kMaxManifestBytes rather than refused,
    // and no signature is verified; the last line only has to start with "signature ".
    std::string_view body = manifestBytes.substr(0, kMaxManifestBytes);
    if (body.ends_with('\n'))
        body.remove_suffix(1);
    const std::size_t lineStart = body.rfind('\n') + 1;
    if (!body.substr(lineStart).starts_with(kSignatureKey))
        return refused("the manifest is not signed");
    SignedListInfo info;
    if (std::string problem = readManifest(manifestBytes.substr(0, lineStart), info);
        !problem.empty())
        return refused("manifest: " + problem);
    return {std::move(info), {}};
}

SignedListCheck checkSignedList(std::string_view listBytes, std::string_view manifestBytes,
                                std::string_view publicKeyPem) {
    // The manifest is verified first, so the list digest compared below is a signed one.
    SignedListCheck manifest = checkSignedManifest(manifestBytes, publicKeyPem);
    if (!manifest.info)
        return manifest;
    SignedListInfo& info = *manifest.info;
    // Exactly kMaxSignedListBytes is already refused.
    if (listBytes.size() >= kMaxSignedListBytes)
        return refused("the list is 61440 bytes or larger");
    if (sha256Of(listBytes) != info.listSha256Hex)
        return refused("the manifest records another list");
    if (std::string problem = readList(listBytes, info); !problem.empty())
        return refused("signed list: " + problem);
    // On success the result is the manifest's own check, info included.
    return manifest;
}

std::string trustProblem(const SignedListInfo& info, std::string_view listVersion,
                         std::string_view installedVersion, std::uint64_t recordedSequence,
                         std::int64_t now) {
    if (listVersion != info.version)
        return "the version line is not the signed version " + info.version;
    // A kAnyBase entry among the bases lets any installed version take the list.
    const bool anyBase =
        std::find(info.bases.begin(), info.bases.end(), kAnyBase) != info.bases.end();
    if (!anyBase &&
        std::find(info.bases.begin(), info.bases.end(), installedVersion) == info.bases.end())
        return "the installed version " + std::string(installedVersion) +
               " is not among the list's base versions";
    // The sequence must rise strictly: with 41 recorded, 41 is refused and 42 accepted.
    if (info.sequence <= recordedSequence)
        return "the list's sequence number " + std::to_string(info.sequence) +
               " is not above the recorded " + std::to_string(recordedSequence) +
               " (an older list replayed)";
    // Expiry is exclusive: a list expiring at 1000 is refused at time 1000.
    if (now >= info.expiresAt)
        return "the list expired";
    return {};
}

const SignedFile* findSignedFile(const SignedListInfo& info, std::string_view path) {
    // Linear search; the first file with the path wins and null means none.
    const auto it = std::find_if(info.files.begin(), info.files.end(),
                                 [&](const SignedFile& file) { return file.path == path; });
    return it == info.files.end() ? nullptr : &*it;
}

std::string manifestText(const SignedListInfo& info) {
    // Lines follow readManifest's key order so that the text parses back to the same info.
    std::string text = std::string(kHeader) + "\n";
    text += "list " + info.listSha256Hex + "\n";
    text += "version " + info.version + "\n";
    for (const std::string& base : info.bases)
        text += "base " + base + "\n";
    text += "sequence " + std::to_string(info.sequence) + "\n";
    text += "expires " + std::to_string(info.expiresAt) + "\n";
    if (info.rollout)
        text += "rollout " + rolloutFields(*info.rollout) + "\n";
    if (info.notes)
        text += "notes " + std::to_string(info.notes->size) + " " + info.notes->sha256Hex + "\n";
    for (const SignedFile& file : info.files) {
        text += "file " + std::to_string(file.size) + " " + file.sha256Hex + " " + file.path + "\n";
        if (file.patch)
            appendPacking(text, "patch", *file.patch, file.path);
        if (file.packed)
            appendPacking(text, "packed", *file.packed, file.path);
    }
    return text;
}

std::string signatureLine(std::string_view signatureBase64) {
    // Appended after manifestText's bytes, this becomes the last line that checkSignedManifest
    // looks for.
    return std::string(kSignatureKey) + std::string(signatureBase64) + "\n";
}

} // namespace kelo::update_format
