#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::platform::ini {

// Line-level reading and editing of INI text. Every line that an edit does not
// touch keeps its bytes, line ending included.

struct Line {
    std::size_t begin = 0;      // first byte
    std::size_t contentEnd = 0; // first byte of the line ending
    std::size_t end = 0;        // first byte of the next line
};

std::vector<Line> splitLines(const std::string& text);

// "[name]" with blanks allowed around; the name comes back trimmed. The file's first line may
// open with a byte order mark.
std::optional<std::string_view> sectionName(std::string_view line, bool firstLine);

struct Entry {
    std::string_view key;   // trimmed
    std::size_t valueBegin; // offset in the line just after "="
};

// "key=value"; comment lines (";" or "#") and lines without "=" are no entries.
std::optional<Entry> entryOf(std::string_view line);

std::string_view trimmed(std::string_view text);

using NameMatch = std::function<bool(std::string_view)>;

// \return the raw text after "=" of the first matching key in the first matching
// section, or, when \p lastOccurrence is set, of the last matching key in any
// matching section; nothing when there is none.
std::optional<std::string_view> findValue(const std::string& text, const NameMatch& section,
                                          const NameMatch& key, bool lastOccurrence = false);

// Sets \p rawValue as the text after "=" of the matching key: in the first matching
// section only, or in every matching section and line when \p everyOccurrence is set.
// A missing key is appended after the last entry of the (first) matching section; a
// missing section is appended at the end of the text. New lines take the line ending
// the text already uses.
std::string withValue(const std::string& text, const NameMatch& section,
                      const std::string& sectionName, const NameMatch& key,
                      const std::string& keyName, const std::string& rawValue,
                      bool everyOccurrence);

} // namespace kelo::platform::ini
