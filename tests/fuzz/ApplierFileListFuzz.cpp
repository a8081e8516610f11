// The applier's file list reader: an accepted list keeps every limit, no path leaves the
// installation folder, and printing the list and reading it again gives the same list.
#include "EntryPathRule.h"
#include "FileList.h"
#include "FuzzCheck.h"
#include "Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kelo::installation;

namespace {

// Counts the UTF-16 code units of UTF-8 text; text that fails to convert ends the run as a
// finding, so every field of an accepted list must convert.
std::size_t units(const std::string& text) {
    const auto count = kelo::update_format::utf16UnitsOfUtf8(text);
    KELO_FUZZ_CHECK(count.has_value());
    return *count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FileListReading reading = parseFileList(text);
    // Rejected input has no invariants to check.
    if (!reading.ok())
        return 0;
    const FileList& list = reading.list;
    KELO_FUZZ_CHECK(text.size() < kMaxFileListBytes);
    KELO_FUZZ_CHECK(list.entries.size() <= kMaxEntryLines);
    KELO_FUZZ_CHECK(units(list.version) <= kMaxVersionChars);
    std::string printed;
    for (const FileListEntry& entry : list.entries) {
        // The action is exactly one UTF-16 unit, so a one-character field.
        KELO_FUZZ_CHECK(units(entry.action) == 1);
        KELO_FUZZ_CHECK(units(entry.path) <= kMaxPathChars);
        KELO_FUZZ_CHECK(units(entry.size) <= kMaxSizeChars);
        KELO_FUZZ_CHECK(!kelo::update_format::entryPathProblem(entry.path));
        KELO_FUZZ_CHECK(entry.path.front() != '/' && entry.path.find('\\') == std::string::npos);
        // Wrapping the path in slashes lets a leading or trailing ".." match too: "a/.." becomes
        // "/a/../".
        KELO_FUZZ_CHECK(("/" + entry.path + "/").find("/../") == std::string::npos);
        // An empty size is left out, so the line is just "action path" with no trailing blank.
        printed += entry.action + " " + entry.path + (entry.size.empty() ? "" : " " + entry.size);
        printed += "\n";
    }
    // The version goes last, on a line after "#".
    printed += "#" + list.version + "\n";

    // Reading the printed text must succeed and give back the same version and entries, in the
    // same order.
    const FileListReading again = parseFileList(printed);
    KELO_FUZZ_CHECK(again.ok());
    KELO_FUZZ_CHECK(again.list.version == list.version);
    KELO_FUZZ_CHECK(again.list.entries.size() == list.entries.size());
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        KELO_FUZZ_CHECK(again.list.entries[i].action == list.entries[i].action);
        KELO_FUZZ_CHECK(again.list.entries[i].path == list.entries[i].path);
        KELO_FUZZ_CHECK(again.list.entries[i].size == list.entries[i].size);
    }
    return 0;
}
