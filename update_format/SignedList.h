#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::update_format {

//! A signed list is smaller than this, the applier's limit for the file list.
inline constexpr std::size_t kMaxSignedListBytes = 61440;
//! The base that stands for any installed version (a list that names every file).
inline constexpr char kAnyBase[] = "*";

//! A "+" entry's signed size and SHA-256.
struct SignedFile {
    std::string path;      //!< as in the entry line
    std::int64_t size = 0; //!< bytes
    std::string sha256Hex; //!< 64 lowercase hex digits
};

//! What the signature of a list binds, besides every byte of the list before it.
struct SignedListInfo {
    std::string version;            //!< the target version, equal to the version line's
    std::vector<std::string> bases; //!< installed versions the list applies to, or kAnyBase
    std::uint64_t sequence = 0;     //!< grows from release to release
    std::int64_t expiresAt = 0;     //!< unix seconds; the list is refused from then on
    std::vector<SignedFile> files;  //!< one per "+" entry line but the last
};

//! The outcome of checkSignedList: info when the list is authentic and well formed.
struct SignedListCheck {
    std::optional<SignedListInfo> info;
    std::string problem; //!< why not, one English line; empty when info is set
};

//! Reads and verifies a whole mft_files.txt (raw bytes). \return info when the last line is
//! a signature, valid under \p publicKeyPem, of every byte before that line, and the signed
//! part is well formed: canonical entry lines ("A PATH SIZE", paths by entryPathProblem), the
//! version line "#" + version, then the trailer, whose file records match the "+" entries one
//! for one. A pure function of its arguments.
SignedListCheck checkSignedList(std::string_view listBytes, std::string_view publicKeyPem);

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

//! \return the trailer lines for \p info, written after the version line; the signed
//! message is the list up to here, and signatureLine() of its signature ends the list.
std::string signedListTrailer(const SignedListInfo& info);

//! \return the list's last line carrying \p signatureBase64 (raw r||s in base64).
std::string signatureLine(std::string_view signatureBase64);

} // namespace kelo::update_format
