#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::collector {

//! What the signature program said of one dump.
struct SignatureVerdict {
    bool readable = false;
    std::string reason{}; //!< why the dump is unreadable
    std::string version{};
    std::string module{};
    std::string signature{};
    std::vector<std::string> frames{}; //!< in order, at most kMaxFrames
};

inline constexpr std::size_t kMaxFrames = 40;

//! Reads the signature program's output: "status ok" or "status unreadable REASON" first,
//! then, for a readable dump, lines "version V", "module NAME", "signature S" and
//! "frame I TEXT" (I counting from 0). Texts that are not UTF-8 are repaired (U+FFFD for
//! each bad byte), NULs dropped, since the database takes only UTF-8 text.
//! \return nothing when the output does not follow that form.
std::optional<SignatureVerdict> parseSignatureVerdict(std::string_view output);

//! \return \p text as valid UTF-8 without NULs.
std::string validUtf8(std::string_view text);

} // namespace kelo::collector
