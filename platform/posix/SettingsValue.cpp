/*
 * Converts settings text to and from a quoted, C-style escaped form. encodeSettingsText escapes
 * control characters, quotes and backslashes and doubles a leading '@'. decodeSettingsText
 * reverses this and also accepts unquoted text, comma lists and ';' comments, rejecting lists and
 * '@'-typed values. Both rely on the rule that a numeric escape absorbs every digit after it.
 */
#include "SettingsValue.h"

#include <kelo/platform/Utf8.h>

#include <vector>

namespace kelo::platform::detail {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Shortest hex escape without a leading zero, e.g. 0x07 gives \x7 and 0x1b gives \x1b.
std::string hexEscape(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    std::string escape = "\\x";
    if (c >= 16)
        escape += digits[c >> 4];
    escape += digits[c & 15];
    return escape;
}

// Blanks are removed only beyond limit, so blanks from an escape or inside quotes stay.
void chopTrailingBlanks(std::string& text, std::size_t limit) {
    while (text.size() > limit && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

} // namespace

std::string encodeSettingsText(const std::string& text) {
    // A leading "@" marks typed values; a text starting with it doubles it.
    const std::string value = text.starts_with('@') ? "@" + text : text;
    std::string out = "\"";
    // After a numeric escape the reader would take a following hex digit as part of it.
    bool escapeNextHexDigit = false;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // E.g. byte 0x01 then 'a' gives \x1\x61, since \x1a would be read as one code.
        if (escapeNextHexDigit && isHexDigit(ch)) {
            out += hexEscape(c);
            continue;
        }
        escapeNextHexDigit = false;
        switch (ch) {
        // The decoder reads \0 as an octal escape absorbing the digits 0-7 after it; escaping any
        // hex digit that follows covers those.
        case '\0':
            out += "\\0";
            escapeNextHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Other control bytes use hex; bytes 0x80 and above pass through unchanged.
            if (c < 0x20) {
                out += hexEscape(c);
                escapeNextHexDigit = true;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

// Escapes append decoded text, '"' toggles quoting, an unquoted ',' starts a list, and an unquoted
// ';' ends the value; unquoted parts lose blanks at both ends.
std::optional<std::string> decodeSettingsText(std::string_view raw) {
    std::vector<std::string> list;
    std::string current;
    bool isList = false;
    bool inQuotes = false;
    bool currentQuoted = false;
    std::size_t i = 0;
    // Length of current below which trailing-blank chopping must stop, so escaped or quoted
    // characters survive it.
    std::size_t chopLimit = 0;

    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        chopLimit = current.size();
    };

    skipBlanks();
    while (i < raw.size()) {
        const char ch = raw[i];
        if (ch == '\\') {
            ++i;
            // A backslash at the very end is dropped.
            if (i >= raw.size())
                break;
            const char e = raw[i++];
            switch (e) {
            case 'a':
                current += '\a';
                break;
            case 'b':
                current += '\b';
                break;
            case 'f':
                current += '\f';
                break;
            case 'n':
                current += '\n';
                break;
            case 'r':
                current += '\r';
                break;
            case 't':
                current += '\t';
                break;
            case 'v':
                current += '\v';
                break;
            case '"':
            case '?':
            case '\'':
            case '\\':
                current += e;
                break;
            case 'x': {
                unsigned code = 0;
                while (i < raw.size() && isHexDigit(raw[i]))
                    code = (code * 16 + static_cast<unsigned>(hexValue(raw[i++]))) & 0xFFFF;
                appendUtf8(current, code);
                break;
            }
            default:
                // Octal escapes likewise take every following digit 0-7, masked to 16 bits.
                if (e >= '0' && e <= '7') {
                    unsigned code = static_cast<unsigned>(e - '0');
                    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7')
                        code = (code * 8 + static_cast<unsigned>(raw[i++] - '0')) & 0xFFFF;
                    appendUtf8(current, code);
                }
                break; // any other escaped character is dropped
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            currentQuoted = true;
            // A quote anywhere marks the part as quoted, which keeps its trailing blanks.
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            if (!currentQuoted)
                chopTrailingBlanks(current, chopLimit);
            isList = true;
            list.push_back(current);
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
        } else if (ch == ';' && !inQuotes) {
            break; // a comment ends the value
        } else {
            current += ch;
            ++i;
        }
    }
    if (!currentQuoted)
        chopTrailingBlanks(current, chopLimit);
    // A value holding any unquoted comma gives nothing, whatever its parts.
    if (isList)
        return std::nullopt;
    // A doubled '@' is an escaped leading '@'; a single one marks a typed value, which gives
    // nothing here.
    if (current.starts_with("@@"))
        return current.substr(1);
    if (current.starts_with('@'))
        return std::nullopt;
    return current;
}

} // namespace kelo::platform::detail
