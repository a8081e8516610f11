#pragma once

#include "RolloutShare.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::update_format {

//! A file list is smaller than this, the applier's limit.
inline constexpr std::size_t kMaxSignedListBytes = 61440;
//! The signed manifest beside a list is at most this large.
inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
//! The signed manifest's name, beside mft_files.txt on the server and in the staging folder.
inline constexpr char kManifestName[] = "mft_manifest.txt";
//! The base that stands for any installed version (a list that names every file).
inline constexpr char kAnyBase[] = "*";

//! One zstd frame of a patch or compressed file, as it crosses the wire.
struct SignedFrame {
    std::int64_t size = 0; //!< bytes
    std::string sha256Hex; //!< of those bytes
};

//! A smaller form of a file that is served besides the whole file: a patch against an
//! installed file, or the whole file compressed (no base).
struct SignedPacking {
    std::int64_t size = 0;     //!< bytes on the wire
    std::string sha256Hex;     //!< of those bytes
    std::string baseSha256Hex; //!< the installed file a patch applies to; empty: compressed
    //! Its frames, in order; none in a manifest from before frames were signed.
    std::vector<SignedFrame> frames;
};

//! A "+" entry's signed size and SHA-256, and the smaller forms it is served in.
struct SignedFile {
    std::string path;      //!< as in the entry line
    std::int64_t size = 0; //!< bytes
    std::string sha256Hex; //!< 64 lowercase hex digits
    std::optional<SignedPacking> patch;
    std::optional<SignedPacking> packed;
};

//! The update notes (mft_info.txt) a release shows: their exact size and SHA-256.
struct SignedNotes {
    std::int64_t size = 0; //!< bytes
    std::string sha256Hex; //!< of those bytes
};

//! What the signed manifest beside a list binds.
struct SignedListInfo {
    std::string version;            //!< the target version, equal to the version line's
    std::vector<std::string> bases; //!< installed versions the list applies to, or kAnyBase
    std::uint64_t sequence = 0;     //!< grows from release to release
    std::int64_t expiresAt = 0;     //!< unix seconds; the list is refused from then on
    std::vector<SignedFile> files;  //!< one per "+" entry line but the last
    std::string listSha256Hex;      //!< of the exact bytes of mft_files.txt
    std::optional<RolloutShare> rollout = std::nullopt; //!< offered share; none: every one
    std::optional<SignedNotes> notes = std::nullopt;    //!< none: no notes are signed
};

//! The outcome of checkSignedList: info when the list is authentic and well formed.
struct SignedListCheck {
    std::optional<SignedListInfo> info;
    std::string problem; //!< why not, one English line; empty when info is set
};

//! Verifies a whole mft_files.txt (\p listBytes) by its manifest (\p manifestBytes, raw).
//! \return info when the manifest's last line is a signature, valid under \p publicKeyPem, of
//! every byte before that line; the manifest is well formed and records the SHA-256 of exactly
//! \p listBytes; and the list is canonical: entry lines ("A PATH SIZE", paths by
//! entryPathProblem), then the version line "#" + version and nothing after it, its "+"
//! entries matching the file records one for one. A pure function of its arguments.
SignedListCheck checkSignedList(std::string_view listBytes, std::string_view manifestBytes,
                                std::string_view publicKeyPem);

//! Verifies a manifest (\p manifestBytes, raw) on its own, before its list is at hand.
//! \return info, with every field but those of the list itself, when the manifest's last line is
//! a signature, valid under \p publicKeyPem, of every byte before it and the signed text is well
//! formed. A pure function of its arguments.
SignedListCheck checkSignedManifest(std::string_view manifestBytes, std::string_view publicKeyPem);

//! Reads what a manifest says without checking its signature, for showing an operator what is
//! served. Never base a decision on it: checkSignedManifest() is the check.
SignedListCheck readManifestUnchecked(std::string_view manifestBytes);

//! \return an empty text when the verified list \p info may be applied now to an installation
//! of \p installedVersion: \p listVersion (the version a reader took from the version line)
//! is the signed version, the installed version is among the bases, the sequence number is
//! greater than \p recordedSequence, and \p now (unix seconds) is before the expiry.
//! Otherwise why not.
std::string trustProblem(const SignedListInfo& info, std::string_view listVersion,
                         std::string_view installedVersion, std::uint64_t recordedSequence,
                         std::int64_t now);

//! \return the signed record of \p path, or nullptr when the list signs no such file.
const SignedFile* findSignedFile(const SignedListInfo& info, std::string_view path);

//! \return the manifest's signed text for \p info; signatureLine() of its signature follows.
std::string manifestText(const SignedListInfo& info);

//! \return the manifest's last line carrying \p signatureBase64 (raw r||s in base64).
std::string signatureLine(std::string_view signatureBase64);

} // namespace kelo::update_format
