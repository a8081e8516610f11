// The signed-list reader past its signature: the input is a list, a NUL, and the manifest's
// signed text, signed here, whose line "list -" stands for the list's digest, so every input
// reaches both parsers. An accepted list keeps every rule a reader relies on, printing the
// manifest and reading it again gives the same record, and the trust check and the file lookup
// agree with the record.
#include "EntryPathRule.h"
#include "FuzzCheck.h"
#include "SignedList.h"
#include "kelo/platform/Sha256.h"
#include "kelo/platform/SignatureCheck.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace kelo::update_format;

namespace {

constexpr std::string_view kStandInKey = "fuzz stand-in key";

// A stand-in signature: the message's hash, so that only the bytes signed here verify.
std::string standInSignature(std::string_view message) {
    char text[32];
    std::snprintf(text, sizeof text, "%016zx", std::hash<std::string_view>{}(message));
    return text;
}

SignedListCheck signAndCheck(const std::string& list, const std::string& manifest) {
    return checkSignedList(list, manifest + signatureLine(standInSignature(manifest)), kStandInKey);
}

bool samePacking(const std::optional<SignedPacking>& a, const std::optional<SignedPacking>& b) {
    const auto sameFrame = [](const SignedFrame& x, const SignedFrame& y) {
        return x.size == y.size && x.sha256Hex == y.sha256Hex;
    };
    return a.has_value() == b.has_value() &&
           (!a || (a->size == b->size && a->sha256Hex == b->sha256Hex &&
                   a->baseSha256Hex == b->baseSha256Hex &&
                   std::equal(a->frames.begin(), a->frames.end(), b->frames.begin(),
                              b->frames.end(), sameFrame)));
}

bool sameFiles(const std::vector<SignedFile>& a, const std::vector<SignedFile>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256Hex != b[i].sha256Hex ||
            !samePacking(a[i].patch, b[i].patch) || !samePacking(a[i].packed, b[i].packed))
            return false;
    }
    return true;
}

} // namespace

// The real ECDSA check would hold the run to a few hundred inputs a second, so this target links
// this stand-in in its place (fuzz_signed_list_raw and the unit tests run the real one): it
// accepts exactly the signature made above for the bytes the reader hands it.
bool kelo::platform::verifySignature(std::string_view publicKeyPem, std::string_view message,
                                     std::string_view signatureBase64) {
    return publicKeyPem == kStandInKey && signatureBase64 == standInSignature(message);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string::npos || size > kMaxManifestBytes)
        return 0;
    const std::string message = input.substr(0, split);
    std::string manifest = input.substr(split + 1);
    static constexpr std::string_view kListStandIn = "\nlist -\n";
    if (const std::size_t at = manifest.find(kListStandIn); at != std::string::npos) {
        kelo::platform::Sha256 hash;
        hash.update(message.data(), message.size());
        manifest.replace(at, kListStandIn.size(), "\nlist " + hash.hexDigest() + "\n");
    }
    const SignedListCheck check = signAndCheck(message, manifest);
    KELO_FUZZ_CHECK(check.info.has_value() == check.problem.empty());
    if (!check.info)
        return 0;
    const SignedListInfo& info = *check.info;

    // The signed part ends in a line break, and its version line is the first with a "#".
    KELO_FUZZ_CHECK(message.ends_with('\n'));
    const std::size_t versionAt = message.find('#');
    KELO_FUZZ_CHECK(versionAt != std::string::npos &&
                    (versionAt == 0 || message[versionAt - 1] == '\n'));
    const std::size_t versionEnd = message.find('\n', versionAt);
    KELO_FUZZ_CHECK(message.substr(versionAt + 1, versionEnd - versionAt - 1) == info.version);

    KELO_FUZZ_CHECK(!info.bases.empty());
    for (const std::string& base : info.bases)
        KELO_FUZZ_CHECK(!base.empty() && base.find_first_of(" \n") == std::string::npos);
    for (const SignedFile& file : info.files) {
        KELO_FUZZ_CHECK(!entryPathProblem(file.path));
        KELO_FUZZ_CHECK(file.size >= 0 && file.size <= std::numeric_limits<std::int32_t>::max());
        KELO_FUZZ_CHECK(file.sha256Hex.size() == 64 &&
                        file.sha256Hex.find_first_not_of("0123456789abcdef") == std::string::npos);
        const SignedFile* found = findSignedFile(info, file.path);
        KELO_FUZZ_CHECK(found != nullptr && found->path == file.path);
    }

    // Every "+" entry but the last entry line has its record, in order; the lookup finds it.
    std::vector<std::string_view> entries;
    for (std::size_t pos = 0; pos < versionAt;) {
        const std::size_t end = message.find('\n', pos);
        entries.emplace_back(std::string_view(message).substr(pos, end - pos));
        pos = end + 1;
    }
    std::size_t record = 0;
    for (std::size_t e = 0; e + 1 < entries.size(); ++e) {
        const std::string_view line = entries[e];
        KELO_FUZZ_CHECK(line.size() > 2 && (line[0] == '+' || line[0] == '-') && line[1] == ' ');
        if (line[0] != '+')
            continue;
        KELO_FUZZ_CHECK(record < info.files.size());
        const SignedFile& file = info.files[record++];
        const std::string start = "+ " + file.path + " ";
        KELO_FUZZ_CHECK(line.starts_with(start));
        std::int64_t listed = -1;
        const char* end = line.data() + line.size();
        const auto parsed = std::from_chars(line.data() + start.size(), end, listed);
        KELO_FUZZ_CHECK(parsed.ec == std::errc() && parsed.ptr == end && listed == file.size);
        KELO_FUZZ_CHECK(findSignedFile(info, file.path) != nullptr);
    }
    KELO_FUZZ_CHECK(record == info.files.size());
    KELO_FUZZ_CHECK(findSignedFile(info, info.version + "/\n") == nullptr);

    // The trust check: the record's own values pass, each one moved past its bound fails.
    const std::string& installed = info.bases.front();
    if (info.sequence > 0 && info.expiresAt > std::numeric_limits<std::int64_t>::min()) {
        const std::uint64_t below = info.sequence - 1;
        const std::int64_t before = info.expiresAt - 1;
        KELO_FUZZ_CHECK(trustProblem(info, info.version, installed, below, before).empty());
        KELO_FUZZ_CHECK(!trustProblem(info, info.version + "0", installed, below, before).empty());
        KELO_FUZZ_CHECK(
            !trustProblem(info, info.version, installed, info.sequence, before).empty());
        KELO_FUZZ_CHECK(
            !trustProblem(info, info.version, installed, below, info.expiresAt).empty());
        // No base holds a blank, so only the base standing for any version admits this one.
        const bool anyBase =
            std::find(info.bases.begin(), info.bases.end(), kAnyBase) != info.bases.end();
        KELO_FUZZ_CHECK(trustProblem(info, info.version, "no base", below, before).empty() ==
                        anyBase);
    }

    // The list ends with its version line.
    KELO_FUZZ_CHECK(versionEnd + 1 == message.size());

    // Printing the manifest and reading it again gives the same record.
    const std::string printed = manifestText(info);
    if (printed != manifest) {
        const SignedListCheck again = signAndCheck(message, printed);
        KELO_FUZZ_CHECK(again.info.has_value());
        KELO_FUZZ_CHECK(again.info->version == info.version && again.info->bases == info.bases &&
                        again.info->sequence == info.sequence &&
                        again.info->expiresAt == info.expiresAt &&
                        again.info->listSha256Hex == info.listSha256Hex &&
                        sameFiles(again.info->files, info.files));
        KELO_FUZZ_CHECK(
            again.info->rollout.has_value() == info.rollout.has_value() &&
            (!info.rollout || (again.info->rollout->hundredths == info.rollout->hundredths &&
                               again.info->rollout->saltHex == info.rollout->saltHex)));
        KELO_FUZZ_CHECK(again.info->notes.has_value() == info.notes.has_value() &&
                        (!info.notes || (again.info->notes->size == info.notes->size &&
                                         again.info->notes->sha256Hex == info.notes->sha256Hex)));
    }
    return 0;
}
