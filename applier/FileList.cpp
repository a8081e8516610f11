/*
 * Parses the update file list text into its entry lines and its version, rejecting the whole list
 * on the first problem. parseFileList checks the size, splits the text into lines and collects
 * entry lines up to the first line holding "#". Only then does readEntry convert each entry line
 * to wide text, split it with fieldsOf and check its fields, with entryPathProblem checking the
 * path. readVersion takes the version last. Every failure goes through rejected, so a failed
 * reading never carries part of a list.
 */
#include "FileList.h"

#include "PathSafety.h"

#include "kelo/platform/MultiByteText.h"

#include <optional>

namespace kelo::applier {

using platform::localToWide;
using platform::utf16Length;
using platform::wideToLocal;

namespace {

// The list stays default-constructed, so callers see no entries alongside a problem.
FileListReading rejected(FileListProblem problem) {
    FileListReading reading;
    reading.problem = problem;
    return reading;
}

std::vector<std::wstring_view> fieldsOf(std::wstring_view line) {
    std::vector<std::wstring_view> fields;
    std::size_t pos = 0;
    // Only three fields are taken, and runs of blanks are skipped. For example, "+  a/b.dll 1024
    // extra" gives "+", "a/b.dll" and "1024", and "extra" is ignored.
    while (fields.size() < 3) {
        pos = line.find_first_not_of(L' ', pos);
        if (pos == std::wstring_view::npos)
            break;
        // find returns npos when no blank follows, and min turns that into the line's end.
        const std::size_t end = std::min(line.find(L' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

FileListProblem readEntry(std::string_view line, FileListEntry& entry) {
    // Splitting and limits work on wide characters, so a multibyte character counts once rather
    // than per byte.
    const std::optional<std::wstring> wide = localToWide(line);
    if (!wide)
        return FileListProblem::NotLocalText;
    const std::vector<std::wstring_view> fields = fieldsOf(*wide);
    if (fields.size() < 2)
        return FileListProblem::TooFewFields;
    // The action must be exactly one wide character.
    if (fields[0].size() != 1)
        return FileListProblem::ActionTooLong;
    if (const FileListProblem problem = entryPathProblem(fields[1]);
        problem != FileListProblem::None)
        return problem;
    // The size field is optional; when present, its length is counted in UTF-16 units.
    if (fields.size() > 2 && utf16Length(fields[2]) > kMaxSizeChars)
        return FileListProblem::SizeTooLong;

    std::optional<std::string> action = wideToLocal(fields[0]);
    std::optional<std::string> path = wideToLocal(fields[1]);
    // A missing size becomes an empty string rather than a failure.
    std::optional<std::string> size = wideToLocal(fields.size() > 2 ? fields[2] : L"");
    if (!action || !path || !size)
        return FileListProblem::NotLocalText;
    entry = {std::move(*action), std::move(*path), std::move(*size)};
    return FileListProblem::None;
}

FileListProblem readVersion(std::string_view line, std::string& version) {
    const std::optional<std::wstring> wide = localToWide(line);
    if (!wide)
        return FileListProblem::NotLocalText;
    // Drops the first character, whatever it is, so "#1.0.3" gives "1.0.3". The line is never
    // empty here, so substr(1) cannot throw.
    const std::wstring_view text = std::wstring_view(*wide).substr(1);
    if (utf16Length(text) > kMaxVersionChars)
        return FileListProblem::VersionTooLong;
    std::optional<std::string> local = wideToLocal(text);
    if (!local)
        return FileListProblem::NotLocalText;
    version = std::move(*local);
    return FileListProblem::None;
}

} // namespace

// These texts spell out the limits as numbers and must be changed along with the constants.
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
    case FileListProblem::NotLocalText:
        return "not valid text in the locale's encoding";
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
        return "the path is absolute or holds \"..\", a backslash or a colon";
    case FileListProblem::BadCharacter:
        return "the path holds a blank, \"#\" or a control character";
    }
    // Reached only for a value that is none of the enumerators.
    return "unknown problem";
}

FileListProblem entryPathProblem(std::wstring_view path) {
    // The safety check comes first, so a path holding both ".." and a blank reports UnsafePath.
    if (!isSafeRelativePath(path))
        return FileListProblem::UnsafePath;
    for (wchar_t c : path) {
        if (c == L' ' || c == L'#' || c < 0x20 || c == 0x7F)
            return FileListProblem::BadCharacter;
    }
    // A character above U+FFFF counts as two units here.
    if (utf16Length(path) > kMaxPathChars)
        return FileListProblem::PathTooLong;
    return FileListProblem::None;
}

FileListReading parseFileList(std::string_view text) {
    // The limit is exclusive: 61439 bytes pass, 61440 bytes are rejected.
    if (text.size() >= kMaxFileListBytes)
        return rejected(FileListProblem::TooLarge);

    std::vector<std::string_view> entryLines;
    std::optional<std::string_view> versionLine;
    std::size_t pos = 0;
    // Reading stops at the version line; text after it, even a NUL byte, is never examined.
    while (pos < text.size() && !versionLine) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        // Without a final LF, pos passes text.size() and the loop condition ends it.
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.find('\0') != std::string_view::npos)
            return rejected(FileListProblem::ContainsNul);
        // A "#" anywhere in a line makes it the version line, which is why paths may not contain
        // "#".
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
    // Entries are sized first so readEntry fills each one in place.
    reading.list.entries.resize(entryLines.size());
    for (std::size_t i = 0; i < entryLines.size(); ++i) {
        if (const FileListProblem problem = readEntry(entryLines[i], reading.list.entries[i]);
            problem != FileListProblem::None)
            return rejected(problem);
    }
    // The version is read only after every entry has passed.
    if (const FileListProblem problem = readVersion(*versionLine, reading.list.version);
        problem != FileListProblem::None)
        return rejected(problem);
    return reading;
}

} // namespace kelo::applier
