/*
 * Reads at most the first 64 KiB of a module file and, going by its magic, parses ELF program
 * headers or PE section headers into a preferred load base and the executable ranges measured from
 * it. Every field comes from that head through ByteView, so headers beyond it make the read give
 * nothing.
 */
#include "ModuleImage.h"

#include "ByteView.h"

#include <fstream>

namespace kelo::crash_analysis {

namespace {

// Program and section headers lie in the first pages of the file.
constexpr std::size_t headBytes = 64 * 1024;
constexpr std::uint16_t maxHeaders = 4096;

// An ELF address field: 8 bytes in 64-bit files, 4 in 32-bit ones.
std::optional<std::uint64_t> address(const ByteView& head, std::uint64_t offset, bool wide) {
    if (wide)
        return head.u64(offset);
    if (const auto value = head.u32(offset))
        return *value;
    return std::nullopt;
}

std::optional<ModuleImage> elfImage(const ByteView& head) {
    constexpr std::uint32_t loadSegment = 1;
    constexpr std::uint32_t executable = 1;
    // A class byte of 2 at offset 4 marks a 64-bit file; any other value, or a missing byte, is
    // read as 32-bit.
    const bool wide = head.bytes(4, 1).size() == 1 && head.bytes(4, 1)[0] == 2;
    const auto phoff = address(head, wide ? 0x20 : 0x1c, wide);
    const auto entrySize = head.u16(wide ? 0x36 : 0x2a);
    const auto count = head.u16(wide ? 0x38 : 0x2c);
    if (!phoff || !entrySize || !count || *count > maxHeaders)
        return std::nullopt;
    struct Segment {
        std::uint64_t start, vaddr, size;
        bool code;
    };
    std::vector<Segment> segments;
    for (std::uint16_t i = 0; i < *count; ++i) {
        const std::uint64_t at = *phoff + std::uint64_t{i} * *entrySize;
        // A type that cannot be read compares unequal and is skipped like any non-load entry, but
        // an unreadable field of a load entry fails the whole image.
        if (head.u32(at) != loadSegment)
            continue;
        const auto flags = head.u32(at + (wide ? 4 : 24));
        const auto offset = address(head, at + (wide ? 8 : 4), wide);
        const auto vaddr = address(head, at + (wide ? 16 : 8), wide);
        const auto memsz = address(head, at + (wide ? 40 : 20), wide);
        if (!flags || !offset || !vaddr || !memsz)
            return std::nullopt;
        // start is where the file's first byte would map: vaddr 0x401000 at offset 0x1000 gives
        // 0x400000.
        segments.push_back({*vaddr - *offset, *vaddr, *memsz, (*flags & executable) != 0});
    }
    if (segments.empty())
        return std::nullopt;
    ModuleImage image;
    image.preferredBase = segments.front().start;
    for (const Segment& segment : segments)
        image.preferredBase = std::min(image.preferredBase, segment.start);
    // Ranges become relative to the lowest start: with base 0x400000, a segment at 0x401000 of
    // 0x2000 bytes becomes [0x1000, 0x3000).
    for (const Segment& segment : segments) {
        if (segment.code)
            image.code.emplace_back(segment.vaddr - image.preferredBase,
                                    segment.vaddr - image.preferredBase + segment.size);
    }
    return image;
}

// The PE header offset is at 0x3c; the optional header starts 24 bytes past the signature, and one
// magic value reads a 64-bit base at +24, the other a 32-bit base at +28.
std::optional<ModuleImage> peImage(const ByteView& head) {
    constexpr std::uint32_t executableSection = 0x20000000;
    const auto header = head.u32(0x3c);
    if (!header || head.u32(*header) != 0x00004550) // "PE\0\0"
        return std::nullopt;
    const auto sections = head.u16(*header + 6);
    const auto optionalSize = head.u16(*header + 20);
    const std::uint64_t optional = std::uint64_t{*header} + 24;
    const auto magic = head.u16(optional);
    if (!sections || !optionalSize || *sections > maxHeaders)
        return std::nullopt;
    ModuleImage image;
    if (magic == 0x20b) {
        const auto base = head.u64(optional + 24);
        if (!base)
            return std::nullopt;
        image.preferredBase = *base;
    } else if (magic == 0x10b) {
        const auto base = head.u32(optional + 28);
        if (!base)
            return std::nullopt;
        image.preferredBase = *base;
    } else {
        return std::nullopt;
    }
    // Section headers follow the optional header, 40 bytes each, with size at +8, relative address
    // at +12 and flags at +36; their ranges are already relative to the base.
    const std::uint64_t table = optional + *optionalSize;
    for (std::uint16_t i = 0; i < *sections; ++i) {
        const std::uint64_t at = table + std::uint64_t{i} * 40;
        const auto size = head.u32(at + 8);
        const auto rva = head.u32(at + 12);
        const auto flags = head.u32(at + 36);
        if (!size || !rva || !flags)
            return std::nullopt;
        if (*flags & executableSection)
            image.code.emplace_back(*rva, std::uint64_t{*rva} + *size);
    }
    return image;
}

} // namespace

bool ModuleImage::holdsCode(std::uint64_t offset) const {
    for (const auto& [begin, end] : code) {
        if (offset >= begin && offset < end)
            return true;
    }
    return false;
}

// A file that cannot be opened reads nothing, leaving an empty head whose magic checks fail, so it
// yields nothing.
std::optional<ModuleImage> readModuleImage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(headBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    const ByteView head(bytes);
    if (head.u32(0) == 0x464c457f) // "\x7fELF"
        return elfImage(head);
    if (head.u16(0) == 0x5a4d) // "MZ"
        return peImage(head);
    return std::nullopt;
}

} // namespace kelo::crash_analysis
