/*
 * Turns the signature program's text output into a SignatureVerdict, repairing every text field to
 * valid UTF-8 on the way. The parser reads line by line and requires a status line first. It
 * rejects anything outside the expected form instead of guessing, while sequenceLength and
 * validUtf8 keep malformed bytes out of the stored strings.
 */
#include "SignatureVerdict.h"

#include <charconv>

namespace kelo::collector {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at \p at, or 0 when none starts there (overlong forms,
// surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes 0xC0, 0xC1 and 0xF5 up, and continuation bytes 0x80 to 0xBF used as leads, all
    // return 0. The narrowed second-byte ranges exclude overlong forms after 0xE0 and 0xF0,
    // surrogates after 0xED and values above U+10FFFF after 0xF4.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The bounds test comes first, so no byte past the end is read. E.g. a trailing 0xE2 0x82 is
    // one byte short of three and returns 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The word must be followed by exactly one space, so "versionX" or a bare "status" fails. line is
// a copy, so the same view may be passed as both line and rest.
bool startsWith(std::string_view line, std::string_view word, std::string_view& rest) {
    if (line.size() < word.size() + 1 || line.substr(0, word.size()) != word ||
        line[word.size()] != ' ') {
        return false;
    }
    rest = line.substr(word.size() + 1);
    return true;
}

} // namespace

std::string validUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        // A bad sequence costs one replacement for its first byte only, and scanning resumes at
        // the next byte, so a truncated 0xE2 0x82 becomes two replacements.
        if (length == 0) {
            result += kReplacement;
            ++at;
        } else {
            // NUL is a valid one-byte sequence, so it is skipped here rather than replaced.
            if (text[at] != '\0') {
                result.append(text.substr(at, length));
            }
            at += length;
        }
    }
    return result;
}

std::optional<SignatureVerdict> parseSignatureVerdict(std::string_view output) {
    SignatureVerdict verdict;
    bool first = true;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view rest;
        if (first) {
            first = false;
            // The unreadable reason is the rest of that line; any later lines are ignored.
            if (line == "status ok") {
                verdict.readable = true;
            } else if (startsWith(line, "status", rest) && startsWith(rest, "unreadable", rest)) {
                verdict.reason = validUtf8(rest);
                return verdict;
            } else {
                return std::nullopt;
            }
        } else if (line.empty()) {
            continue;
        } else if (startsWith(line, "version", rest)) {
            verdict.version = validUtf8(rest);
        } else if (startsWith(line, "module", rest)) {
            verdict.module = validUtf8(rest);
        } else if (startsWith(line, "signature", rest)) {
            verdict.signature = validUtf8(rest);
        } else if (startsWith(line, "frame", rest)) {
            const std::size_t space = rest.find(' ');
            std::size_t index = 0;
            const std::string_view number = rest.substr(0, space);
            // The index must be the whole token and equal the count so far, so "frame 1 x" before
            // any frame 0 rejects the output. A frame line without text stores an empty frame.
            const auto [at, error] =
                std::from_chars(number.data(), number.data() + number.size(), index);
            // Frames come in order, each once; more than the bound is not the program's form.
            if (error != std::errc() || at != number.data() + number.size() ||
                index != verdict.frames.size() || index >= kMaxFrames) {
                return std::nullopt;
            }
            verdict.frames.push_back(validUtf8(
                space == std::string_view::npos ? std::string_view() : rest.substr(space + 1)));
        } else {
            return std::nullopt;
        }
    }
    // Empty output, or a readable verdict without a signature, is rejected.
    if (first || verdict.signature.empty()) {
        return std::nullopt;
    }
    return verdict;
}

} // namespace kelo::collector
