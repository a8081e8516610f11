/*
 * Checks that fileProductVersion returns the version text carried in a file's version note, and an
 * empty string for anything else. Besides a real test executable and ordinary files, it builds
 * small 64-bit little-endian ELF images by hand. littleEndian packs the fields, and note lays out
 * one note record. elfWithNoteSections puts a payload after a 64-byte header and adds one
 * section-table entry of note type for each requested area of that payload. These crafted files
 * test the limits the reader must keep: areas shorter than their notes, too many areas, and a
 * table whose entries have no size.
 */
#include "kelo/platform/ProductVersion.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

using namespace kelo::platform;
using kelo::test::TempFolder;

TEST(ProductVersion, ReadsTheVersionNoteOfAnExecutable) {
    // The executable named by KELO_TEST_CHILD carries a note with this version.
    EXPECT_EQ(fileProductVersion(KELO_TEST_CHILD), "1,2,3,0456");
}

TEST(ProductVersion, IsEmptyForFilesThatCarryNone) {
    TempFolder folder;
    const std::string bytes = kelo::test::readFile(KELO_TEST_CHILD);
    kelo::test::writeFile(folder.path() / "plain.txt", "just text");
    kelo::test::writeFile(folder.path() / "script.sh", "#!/bin/sh\necho 1,2,3,0456\n");
    kelo::test::writeFile(folder.path() / "empty", "");
    // Cut inside the tables: the offsets then point beyond the end of the file.
    kelo::test::writeFile(folder.path() / "truncated", bytes.substr(0, 100));
    // Half of the executable keeps a valid header but may lose the section table or the notes it
    // points to.
    kelo::test::writeFile(folder.path() / "half", bytes.substr(0, bytes.size() / 2));

    // "missing" is never written, so it stands for a path that does not exist.
    for (const char* name : {"plain.txt", "script.sh", "empty", "truncated", "half", "missing"})
        EXPECT_EQ(fileProductVersion((folder.path() / name).string()), "") << name;
    EXPECT_EQ(fileProductVersion(folder.path().string()), "") << "a folder";
    EXPECT_EQ(fileProductVersion("/bin/sh"), "") << "an executable without the note";
}

namespace {

// Writes value as width bytes, least significant first: value 0x0102 with width 2 gives 0x02 and
// then 0x01. Bytes past the eighth are written as zero directly, because shifting a 64-bit value
// by 64 or more is undefined.
std::string littleEndian(std::uint64_t value, int width) {
    std::string bytes;
    // Fields wider than the value (flags plus address, 16 bytes) are zero above its 8 bytes.
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xff : 0);
    return bytes;
}

std::string note(std::uint32_t type, const std::string& owner, const std::string& desc) {
    // Pads to a multiple of 4 bytes: a 3-byte owner such as "GNU" gets one NUL, and a 4-byte owner
    // gets none.
    auto padded = [](std::string text) { return text.append((4 - text.size() % 4) % 4, '\0'); };
    // A note record is the owner size, description size and type, 4 bytes each, followed by the
    // owner and the description. The size fields hold the unpadded lengths.
    return littleEndian(owner.size(), 4) + littleEndian(desc.size(), 4) + littleEndian(type, 4) +
           padded(owner) + padded(desc);
}

// The owner's four bytes include its terminating NUL, so its size field reads 4.
const std::string ownerFDO("FDO\0", 4);
constexpr std::uint32_t packageType = 0xcafe1a7e;

struct NoteSection {
    std::uint64_t offset; // into the payload
    std::uint64_t size;
};

// A 64-bit little-endian ELF file: the header, the payload, then one note section per entry.
std::string elfWithNoteSections(const std::string& payload,
                                const std::vector<NoteSection>& sections) {
    // The 64-bit ELF header is 64 bytes long, so the payload starts right after it and the section
    // table starts right after the payload.
    const std::uint64_t payloadAt = 64;
    const std::uint64_t tableAt = payloadAt + payload.size();
    // Identification bytes: the magic, 64-bit class, little-endian data and version 1, then zero
    // padding up to 16 bytes.
    std::string header = std::string("\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                         std::string(9, '\0');
    header += littleEndian(2, 2) + littleEndian(62, 2) + littleEndian(1, 4) + littleEndian(0, 8);
    header += littleEndian(0, 8) + littleEndian(tableAt, 8) + littleEndian(0, 4);
    header += littleEndian(64, 2) + littleEndian(56, 2) + littleEndian(0, 2);
    // Each section-table entry is 64 bytes, and the entry count is the number of requested areas.
    header += littleEndian(64, 2) + littleEndian(sections.size(), 2) + littleEndian(0, 2);
    std::string table;
    for (const NoteSection& section : sections) {
        // Each entry has name 0, note type, and 16 zero bytes for flags and address.
        table += littleEndian(0, 4) + littleEndian(7 /* SHT_NOTE */, 4) + littleEndian(0, 16);
        // The area's file offset and size follow; link, info, alignment and entry size stay zero.
        table += littleEndian(payloadAt + section.offset, 8) + littleEndian(section.size, 8);
        table += std::string(24, '\0');
    }
    return header + payload + table;
}

} // namespace

TEST(ProductVersion, StaysInsideCraftedNoteAreas) {
    const std::string versionNote = note(packageType, ownerFDO, "{\"version\":\"6,6,6,0666\"}");
    // 12 bytes of sizes and type, "GNU" padded to 4 bytes and a 1008-byte description make exactly
    // 1024 bytes.
    const std::string filler = note(1, "GNU", std::string(1008, 'x'));
    ASSERT_EQ(filler.size(), 1024u);
    // 1100 areas of 1024 bytes each point at the filler, 1,126,400 bytes in all, which is past the
    // 1 MiB cap of 1,048,576. The version note listed last is then never reached.
    std::vector<NoteSection> manyAreas(1100, NoteSection{versionNote.size(), filler.size()});
    manyAreas.push_back({0, versionNote.size()});

    // Entries of no size would have the one note section read 65,535 times.
    std::string zeroSizedEntries = elfWithNoteSections(versionNote, {{0, versionNote.size()}});
    // Offset 58 of the header holds the section-entry size and offset 60 holds the entry count;
    // these become 0 and 0xffff.
    zeroSizedEntries.replace(58, 4, littleEndian(0, 2) + littleEndian(0xffff, 2));

    struct Case {
        const char* what;
        std::string file;
        std::string version;
    };
    // versionNote is 40 bytes: 12 for sizes and type, 4 for the owner and 24 for the description.
    // The empty-description note is 16 bytes and fills its area exactly. Cutting 4 bytes off the
    // area leaves the 24-byte description running past its end.
    const Case cases[] = {
        {"a well-formed note", elfWithNoteSections(versionNote, {{0, versionNote.size()}}),
         "6,6,6,0666"},
        {"an empty description at the end of the area",
         elfWithNoteSections(note(packageType, ownerFDO, ""), {{0, 16}}), ""},
        {"a description longer than its area",
         elfWithNoteSections(versionNote, {{0, versionNote.size() - 4}}), ""},
        // Together the areas may hold no more than 1 MiB, however many the table lists.
        {"note areas beyond the total cap", elfWithNoteSections(versionNote + filler, manyAreas),
         ""},
        {"a section table of entries with no size", zeroSizedEntries, ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        kelo::test::writeFile(folder.path() / "KeloTalk.exe", c.file);
        EXPECT_EQ(fileProductVersion((folder.path() / "KeloTalk.exe").string()), c.version)
            << c.what;
    }
}
