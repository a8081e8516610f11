/*
 * Reads and edits INI text line by line without parsing it into a tree. splitLines gives each
 * line's byte range; sectionName and entryOf classify one line's content; findValue and withValue
 * walk the lines, tracking whether the current section matches the caller's predicate. withValue
 * copies each line's bytes unchanged except the value text it replaces, and adds a missing key or
 * section at the end of the walk.
 */
#include "IniText.h"

namespace kelo::platform::ini {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view lineText(const std::string& text, const Line& line) {
    return std::string_view(text).substr(line.begin, line.contentEnd - line.begin);
}

std::string lineEnding(const std::string& text) {
    const std::size_t lf = text.find('\n');
    // The first line's ending decides; text with no LF uses "\n".
    if (lf != std::string::npos && lf > 0 && text[lf - 1] == '\r')
        return "\r\n";
    return "\n";
}

} // namespace

// Empty text gives no lines. "a\r\nb" gives {0,1,3} and {3,4,4}: the last line lacks an ending, so
// its contentEnd equals its end.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            line.contentEnd = line.end = text.size();
        } else {
            // The lf > pos test keeps an empty line from reading the byte before it.
            line.contentEnd = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
            line.end = lf + 1;
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Text after ']' is ignored, so "[ a ] x" gives "a", and "[]" gives an empty name.
std::optional<std::string_view> sectionName(std::string_view line, bool firstLine) {
    line = trimmed(line);
    // A byte order mark may open the file, and nothing else: on a later line it belongs to a
    // name.
    if (firstLine && line.starts_with("\xEF\xBB\xBF"))
        line = trimmed(line.substr(3));
    // A line with '[' but no ']' is neither a section nor, through entryOf, an entry.
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

std::optional<Entry> entryOf(std::string_view line) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == ';' || content.front() == '#' ||
        content.front() == '[')
        return std::nullopt;
    // The offset is taken in the untrimmed line: "  k = v" gives key "k", and valueBegin 5 leaves
    // " v", blanks kept.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Entry{trimmed(line.substr(0, eq)), eq + 1};
}

std::optional<std::string_view> findValue(const std::string& text, const NameMatch& section,
                                          const NameMatch& key, bool lastOccurrence) {
    std::optional<std::string_view> found;
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : splitLines(text)) {
        const std::string_view content = lineText(text, line);
        if (const auto name = sectionName(content, line.begin == 0)) {
            // Without lastOccurrence, the search ends at the header after the first matching
            // section.
            if (inSection && !lastOccurrence)
                break; // only the first matching section counts
            inSection = (lastOccurrence || !sectionSeen) && section(*name);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto entry = entryOf(content); entry && key(entry->key)) {
            // With lastOccurrence each later match overwrites the last, so the last match in any
            // matching section wins.
            found = content.substr(entry->valueBegin);
            if (!lastOccurrence)
                break;
        }
    }
    return found;
}

std::string withValue(const std::string& text, const NameMatch& section,
                      const std::string& sectionNameText, const NameMatch& key,
                      const std::string& keyName, const std::string& rawValue,
                      bool everyOccurrence) {
    const std::vector<Line> lines = splitLines(text);
    const std::string eol = lineEnding(text);

    std::string result;
    result.reserve(text.size() + keyName.size() + rawValue.size() + 16);
    bool inSection = false;
    bool firstSectionDone = false;
    bool keySet = false;
    bool sectionFound = false;
    // Where a new key goes: after the last entry line of the first matching section.
    std::size_t insertAt = std::string::npos;

    for (const Line& line : lines) {
        const std::string_view content = lineText(text, line);
        if (const auto name = sectionName(content, line.begin == 0)) {
            if (inSection)
                firstSectionDone = true;
            // Without everyOccurrence, a matching section after the first one is passed over.
            inSection = section(*name) && (everyOccurrence || !firstSectionDone);
            if (inSection && !sectionFound) {
                sectionFound = true;
                result.append(text, line.begin, line.end - line.begin);
                insertAt = result.size();
                continue;
            }
            result.append(text, line.begin, line.end - line.begin);
            continue;
        }
        const auto entry = inSection ? entryOf(content) : std::nullopt;
        if (entry && key(entry->key) && (everyOccurrence || !keySet)) {
            // Everything up to and including "=" is kept, then the new value, then the old line
            // ending, so blanks before "=" and the CR LF or LF survive.
            result.append(text, line.begin, entry->valueBegin);
            result += rawValue;
            result.append(text, line.contentEnd, line.end - line.contentEnd);
            keySet = true;
        } else {
            result.append(text, line.begin, line.end - line.begin);
        }
        // Any non-blank line of the first matching section, a comment included, moves the
        // insertion point past it, so blank lines before the next header stay after the new key.
        if (inSection && !firstSectionDone && !trimmed(content).empty())
            insertAt = result.size();
    }

    const std::string newEntry = keyName + "=" + rawValue + eol;
    if (!sectionFound) {
        // Text not ending in LF gets a line ending first; empty text becomes "[s]" plus the entry,
        // each ending with the line ending.
        if (!result.empty() && result.back() != '\n')
            result += eol;
        result += "[" + sectionNameText + "]" + eol + newEntry;
    } else if (!keySet) {
        // The section's last line may lack its line ending at the end of the text.
        std::string insertion = newEntry;
        // For "[v]\nk=1" with no final LF, insertAt follows "1", so the insertion starts with a
        // line ending.
        if (insertAt > 0 && result[insertAt - 1] != '\n')
            insertion = eol + newEntry;
        result.insert(insertAt, insertion);
    }
    return result;
}

} // namespace kelo::platform::ini
