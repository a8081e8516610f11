/*
 * Extracts one string member from a JSON text by reading the whole text as a single object with a
 * strict recursive-descent Reader. The Reader holds a view of the text and one read position. Each
 * helper starts at that position, consumes what it recognises and moves past it, and returns false
 * on the first byte that breaks the grammar. member walks the object, decodes string values and
 * skips all other values through skipValue; the free function wraps one such call.
 */
#include "JsonText.h"

#include <kelo/platform/Utf8.h>

#include <cstdint>

namespace kelo::platform::detail {

namespace {

// A strict reader for one JSON value; it only keeps what the caller asks for.
class Reader {
public:
    // Only a view is kept, so the text must outlive the Reader; jsonStringMember makes it a
    // temporary that ends with the call.
    explicit Reader(std::string_view text) : text_(text) {}

    // Walks every member even after a match, so a syntax error anywhere, or anything but blanks
    // after the closing brace, gives nullopt; so does "{}". When a name repeats, the last
    // occurrence decides: for {"a":"x","a":1} the second member resets the result to nullopt.
    std::optional<std::string> member(std::string_view wanted) {
        std::optional<std::string> result;
        skipBlanks();
        if (!take('{'))
            return std::nullopt;
        skipBlanks();
        if (!take('}')) {
            for (;;) {
                skipBlanks();
                std::string name;
                if (!string(&name))
                    return std::nullopt;
                skipBlanks();
                if (!take(':'))
                    return std::nullopt;
                skipBlanks();
                std::string value;
                const bool isString = peek() == '"';
                // Strings are decoded so a match can keep them; any other value is only checked
                // and skipped, starting at depth 0.
                if (!(isString ? string(&value) : skipValue(0)))
                    return std::nullopt;
                if (name == wanted)
                    result = isString ? std::optional<std::string>(value) : std::nullopt;
                skipBlanks();
                if (take('}'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        skipBlanks();
        return pos_ == text_.size() ? result : std::nullopt;
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // peek answers '\0' past the end, so the bounds test is what keeps take('\0') from stepping
    // beyond the text.
    bool take(char c) {
        if (peek() != c || pos_ >= text_.size())
            return false;
        ++pos_;
        return true;
    }

    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Reads exactly four hex digits of either case, advancing past each one; "00e9" yields 0xE9.
    // Fewer than four remaining bytes or a non-hex digit fails.
    bool hex4(std::uint32_t* code) {
        if (pos_ + 4 > text_.size())
            return false;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        *code = value;
        return true;
    }

    // Appends the decoded contents to *out and leaves the position after the closing quote.
    // Unescaped bytes from 0x20 up are copied unchanged; raw control bytes, unknown escapes and a
    // missing closing quote fail.
    bool string(std::string* out) {
        if (!take('"'))
            return false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (pos_ >= text_.size())
                return false;
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                *out += e;
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(&code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    std::uint32_t low = 0;
                    if (!take('\\') || !take('u') || !hex4(&low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return false;
                }
                appendUtf8(*out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // The position never passes the text's size, so substr cannot throw; a shorter remainder
    // compares unequal, so "tru" at the end fails.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // Follows the JSON number grammar: optional minus, a lone 0 or digits not starting with 0,
    // then an optional fraction and exponent, each needing at least one digit. For "01" it stops
    // after the 0, and the caller then fails on the stray 1.
    bool number() {
        const std::size_t start = pos_;
        take('-');
        if (peek() == '0') {
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        } else {
            return false;
        }
        if (take('.')) {
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-')
                ++pos_;
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++pos_;
        }
        return pos_ > start;
    }

    // Checks and skips one value of any kind. Once depth exceeds 64 the call fails, so deeply
    // nested input is rejected before recursion grows further.
    bool skipValue(int depth) {
        if (depth > 64)
            return false;
        skipBlanks();
        const char c = peek();
        if (c == '"') {
            std::string ignored;
            return string(&ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            skipBlanks();
            if (take(close))
                return true;
            for (;;) {
                skipBlanks();
                // Inside an object each element is a string key and a colon before its value;
                // array elements go straight to the value.
                if (c == '{') {
                    std::string ignored;
                    if (!string(&ignored))
                        return false;
                    skipBlanks();
                    if (!take(':'))
                        return false;
                }
                if (!skipValue(depth + 1))
                    return false;
                skipBlanks();
                if (take(close))
                    return true;
                if (!take(','))
                    return false;
            }
        }
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        return number();
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<std::string> jsonStringMember(std::string_view json, std::string_view name) {
    return Reader(json).member(name);
}

} // namespace kelo::platform::detail
