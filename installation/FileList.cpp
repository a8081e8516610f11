/*
 * Reads the update file list the way the applier does. The bytes are size-checked, decoded to
 * UTF-8 and split into entry lines up to the first line holding "#"; then each entry and the
 * version are checked. Any problem yields a reading with only the problem set, never a partly
 * filled list. Lengths are counted in UTF-16 units through utf16UnitsOfUtf8, the units the
 * applier's limits use.
 */
#include "FileList.h"

#include "EntryPathRule.h"
#include "FileListText.h"
#include "Utf8Text.h"

#include <algorithm>
#include <optional>

namespace kelo::installation {

using update_format::utf16UnitsOfUtf8;

namespace {

FileListReading rejected(FileListProblem problem) {
    FileListReading reading;
    reading.problem = problem;
    return reading;
}

// Splits at runs of spaces only, so tabs stay inside a field, and stops after three fields,
// ignoring the rest. Example: "  +  a/b.dll 12 extra" gives "+", "a/b.dll" and "12".
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (fields.size() < 3) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos)
            break;
        // find gives npos for the last field, and min clamps that to the line's end.
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

FileListProblem readEntry(std::string_view line, FileListEntry& entry) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 2)
        return FileListProblem::TooFewFields;
    // The action must be exactly one UTF-16 unit, so a character outside the Basic Multilingual
    // Plane, which counts as two, is refused.
    if (utf16UnitsOfUtf8(fields[0]) != 1u)
        return FileListProblem::ActionTooLong;
    if (const FileListProblem problem = entryPathProblem(fields[1]);
        problem != FileListProblem::None)
        return problem;
    // A missing size field is allowed and stored as empty.
    if (fields.size() > 2 && utf16UnitsOfUtf8(fields[2]) > kMaxSizeChars)
        return FileListProblem::SizeTooLong;
    entry = {std::string(fields[0]), std::string(fields[1]),
             std::string(fields.size() > 2 ? fields[2] : "")};
    return FileListProblem::None;
}

FileListProblem readVersion(std::string_view line, std::string& version) {
    // The version starts after the line's first character, which may be wider than "#".
    std::size_t first = 1;
    // Skips UTF-8 continuation bytes (10xxxxxx) so a multi-byte first character is dropped whole.
    // Since any line holding "#" is the version line, "#1.2" gives "1.2" but "ab#" gives "b#".
    while (first < line.size() && (static_cast<unsigned char>(line[first]) & 0xC0) == 0x80)
        ++first;
    const std::string_view text = line.substr(first);
    if (utf16UnitsOfUtf8(text) > kMaxVersionChars)
        return FileListProblem::VersionTooLong;
    version = std::string(text);
    return FileListProblem::None;
}

} // namespace

const char* describe(FileListProblem problem) {
    switch (problem) {
    case FileListProblem::None:
        return "no problem";
    case FileListProblem::TooLarge:
        return "the file list is 61440 bytes or larger";
    case FileListProblem::ContainsNul:
        return "the file list holds a NUL byte";
    case FileListProblem::NoVersionLine:
        return "the file list has no version line";
    case FileListProblem::TooManyEntries:
        return "the file list has more than 2048 entries";
    case FileListProblem::NotText:
        return "the file list is neither UTF-8 nor text of the local code page";
    case FileListProblem::TooFewFields:
        return "an entry line lacks its action or path";
    case FileListProblem::ActionTooLong:
        return "an action is longer than one character";
    case FileListProblem::PathTooLong:
        return "the path is longer than 259 characters";
    case FileListProblem::SizeTooLong:
        return "a size field is longer than 15 characters";
    case FileListProblem::VersionTooLong:
        return "the version is longer than 15 characters";
    case FileListProblem::UnsafePath:
        return "the path breaks the entry path rule (absolute, an empty, \".\" or \"..\" "
               "component, a backslash, colon, blank, \"#\" or control character)";
    }
    return "unknown problem";
}

std::string textModeOf(std::string_view bytes, std::size_t maxBytes) {
    std::string text;
    text.reserve(std::min(bytes.size(), maxBytes));
    // Drops each CR directly before an LF and keeps a lone CR. The cap counts output bytes: with
    // maxBytes 3, "a\r\nbc" gives "a\nb".
    for (std::size_t i = 0; i < bytes.size() && text.size() < maxBytes; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    return text;
}

FileListProblem entryPathProblem(std::string_view path) {
    // The length is held as an optional; an empty one compares below any number, so it passes here
    // and the path goes on to the shared rule.
    if (const std::optional<std::size_t> units = utf16UnitsOfUtf8(path); units > kMaxPathChars)
        return FileListProblem::PathTooLong;
    return update_format::entryPathProblem(path) ? FileListProblem::UnsafePath
                                                 : FileListProblem::None;
}

FileListReading parseFileList(std::string_view bytes) {
    // The list must be smaller than the limit: 61439 bytes pass, 61440 are refused.
    if (bytes.size() >= kMaxFileListBytes)
        return rejected(FileListProblem::TooLarge);
    const std::optional<std::string> decoded = update_format::fileListAsUtf8(bytes);
    if (!decoded)
        return rejected(FileListProblem::NotText);
    const std::string_view text = *decoded;

    std::vector<std::string_view> entryLines;
    std::optional<std::string_view> versionLine;
    std::size_t pos = 0;
    // Scanning stops at the version line, so lines after it are never checked, NUL bytes included.
    // A last line without LF ends at text.size(), after which pos passes the end.
    while (pos < text.size() && !versionLine) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.find('\0') != std::string_view::npos)
            return rejected(FileListProblem::ContainsNul);
        // A "#" anywhere on the line makes it the version line. Because that test comes before the
        // count, 2048 entries followed by a version line are accepted, and only a 2049th entry
        // line is refused.
        if (line.find('#') != std::string_view::npos)
            versionLine = line;
        else if (entryLines.size() == kMaxEntryLines)
            return rejected(FileListProblem::TooManyEntries);
        else
            entryLines.push_back(line);
    }
    if (!versionLine)
        return rejected(FileListProblem::NoVersionLine);

    FileListReading reading;
    // Entries are sized up front and filled in place; a failure on any one discards the whole
    // reading.
    reading.list.entries.resize(entryLines.size());
    for (std::size_t i = 0; i < entryLines.size(); ++i) {
        if (const FileListProblem problem = readEntry(entryLines[i], reading.list.entries[i]);
            problem != FileListProblem::None)
            return rejected(problem);
    }
    // The version is checked after every entry, so an entry problem is reported before a version
    // problem.
    if (const FileListProblem problem = readVersion(*versionLine, reading.list.version);
        problem != FileListProblem::None)
        return rejected(problem);
    return reading;
}

} // namespace kelo::installation
