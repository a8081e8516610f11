/*
 * Reads the ProductVersion string from a Windows executable's version resource by parsing the
 * file's bytes directly. readResources follows the DOS header, the PE header and the section table
 * to the section holding the resource table. It copies at most maxResourceBytes of that section
 * into a Resources object, whose has() bounds every later read. versionResourceProductVersion then
 * descends three directory levels with entry() and turns the data entry's RVA into an offset in
 * that copy. It walks the nested version blocks with readBlock and child and converts the value
 * with utf16ToUtf8; any failed check yields nothing.
 */
#include "PeVersionResource.h"

#include <kelo/platform/Utf8.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace kelo::platform::detail {

namespace {

constexpr std::uint32_t kResourceTypeVersion = 16;
// Caps the section count taken from the header, so the section table read below is at most 96 * 40
// = 3840 bytes.
constexpr std::size_t kMaxSections = 96;

std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The resource section's bytes, every offset inside checked against their end.
class Resources {
public:
    Resources(std::vector<unsigned char> bytes, std::uint32_t rva)
        : bytes_(std::move(bytes)), rva_(rva) {}

    // Written as a subtraction rather than offset + size <= size(), so a huge offset or size
    // cannot wrap around; the first test keeps the subtraction from underflowing.
    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    // Does no bounds check of its own: callers test has() first.
    const unsigned char* at(std::uint64_t offset) const { return bytes_.data() + offset; }
    std::uint32_t rva() const { return rva_; }

    // \return the offset the entry of \p id (or the first one when \p id is empty) in the
    // directory at \p directory points to, with whether it is a directory itself.
    std::optional<std::pair<std::uint32_t, bool>> entry(std::uint32_t directory,
                                                        std::optional<std::uint32_t> id) const {
        // A directory has a 16-byte header whose last two 16-bit fields count named and id
        // entries; the 8-byte entries follow it.
        if (!has(directory, 16))
            return std::nullopt;
        const std::uint32_t count =
            std::uint32_t{u16(at(directory + 12))} + u16(at(directory + 14));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Entry i starts at directory + 16 + 8i in 64 bits, e.g. entry 2 of a directory at
            // offset 0 is at 32.
            const std::uint64_t offset = directory + 16 + std::uint64_t{i} * 8;
            if (!has(offset, 8))
                return std::nullopt;
            const std::uint32_t name = u32(at(offset));
            const std::uint32_t target = u32(at(offset + 4));
            // With an id asked for, entries whose name has the top bit set, and entries with
            // another id, are skipped; without one, the first entry is taken whatever it is.
            if (id && ((name & 0x80000000u) || name != *id))
                continue;
            // The target's top bit says whether it leads to a subdirectory; the low 31 bits are an
            // offset into the section bytes.
            return std::make_pair(target & 0x7fffffffu, (target & 0x80000000u) != 0);
        }
        return std::nullopt;
    }

private:
    std::vector<unsigned char> bytes_;
    std::uint32_t rva_;
};

// One block of a version resource: its key, value and children, all inside [begin, end).
struct Block {
    std::u16string key;
    // value and children are offsets into the section bytes; valueBytes is already clamped so the
    // value ends inside the block.
    std::uint64_t value = 0;
    std::uint64_t valueBytes = 0;
    std::uint64_t children = 0;
    std::uint64_t end = 0;
};

// Rounds up to a multiple of 4, e.g. 13 to 16 and 16 to 16, the alignment of values and sibling
// blocks.
std::uint64_t align4(std::uint64_t offset) {
    return (offset + 3) & ~std::uint64_t{3};
}

// Parses a 16-bit total length, a 16-bit value length, a 16-bit type and a NUL-terminated UTF-16
// key; the limit keeps a child inside its parent.
std::optional<Block> readBlock(const Resources& r, std::uint64_t offset, std::uint64_t limit) {
    if (offset + 6 > limit || !r.has(offset, 6))
        return std::nullopt;
    const std::uint16_t length = u16(r.at(offset));
    const std::uint16_t valueLength = u16(r.at(offset + 2));
    const std::uint16_t type = u16(r.at(offset + 4));
    Block block;
    block.end = offset + length;
    // A length under 6 cannot hold the header, and a zero length would stop child's scan from
    // advancing.
    if (length < 6 || block.end > limit)
        return std::nullopt;
    std::uint64_t p = offset + 6;
    // Reaching block.end before a NUL means an unterminated key and fails the whole block.
    for (;; p += 2) {
        if (p + 2 > block.end)
            return std::nullopt;
        const char16_t c = static_cast<char16_t>(u16(r.at(p)));
        if (c == 0)
            break;
        block.key.push_back(c);
    }
    // The value starts at the 4-byte boundary after the key's NUL, e.g. a NUL at 36 gives value
    // 40.
    block.value = align4(p + 2);
    // Text values count UTF-16 units, binary ones bytes.
    block.valueBytes = type == 1 ? std::uint64_t{valueLength} * 2 : valueLength;
    // An overlong value is cut to what remains of the block, or to 0 when alignment already put
    // value past end.
    if (block.value > block.end || block.valueBytes > block.end - block.value)
        block.valueBytes = block.value > block.end ? 0 : block.end - block.value;
    block.children = align4(block.value + block.valueBytes);
    return block;
}

bool sameKey(const std::u16string& key, std::string_view ascii) {
    if (key.size() != ascii.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char16_t a = key[i];
        char b = ascii[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != static_cast<unsigned char>(b))
            return false;
    }
    return true;
}

// Scans children in order, each at the 4-byte boundary after the previous block's end, and returns
// the first with the key; a malformed child ends the scan with nothing.
std::optional<Block> child(const Resources& r, const Block& parent, std::string_view key) {
    for (std::uint64_t p = parent.children; p + 6 <= parent.end;) {
        const std::optional<Block> block = readBlock(r, p, parent.end);
        if (!block)
            return std::nullopt;
        if (sameKey(block->key, key))
            return block;
        p = align4(block->end);
    }
    return std::nullopt;
}

// UTF-16 up to the first NUL; a lone surrogate becomes U+FFFD, as Windows converts it.
std::string utf16ToUtf8(const Resources& r, std::uint64_t offset, std::uint64_t bytes) {
    std::string out;
    // Steps over 2-byte units inside bytes; an odd trailing byte is ignored.
    for (std::uint64_t i = 0; i + 2 <= bytes; i += 2) {
        char32_t c = u16(r.at(offset + i));
        if (c == 0)
            break;
        // A high surrogate with a low one after it forms one code point and consumes both units,
        // e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xd800 && c < 0xdc00 && i + 4 <= bytes) {
            const char32_t low = u16(r.at(offset + i + 2));
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            } else {
                c = 0xfffd;
            }
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Finds the resource section through the headers and reads it whole (within the limit).
std::optional<Resources> readResources(ByteSource& file) {
    // The 64-byte DOS header must start with MZ; its 32-bit field at 0x3c is the PE header's
    // offset.
    unsigned char dos[64];
    if (file.size() < sizeof dos || !file.readAt(0, dos, sizeof dos) || dos[0] != 'M' ||
        dos[1] != 'Z')
        return std::nullopt;
    const std::uint64_t pe = u32(dos + 0x3c);
    unsigned char headers[24 + 240];
    if (pe > file.size() || file.size() - pe < 24 || !file.readAt(pe, headers, 24) ||
        std::memcmp(headers, "PE\0\0", 4) != 0)
        return std::nullopt;
    // The section count sits at 6 and the optional header's size at 20; that header must fit the
    // 240 bytes after the first 24 in headers.
    const std::uint16_t sections = u16(headers + 6);
    const std::uint16_t optionalSize = u16(headers + 20);
    if (sections > kMaxSections || optionalSize > 240 || optionalSize < 2 ||
        file.size() - pe - 24 < optionalSize || !file.readAt(pe + 24, headers + 24, optionalSize))
        return std::nullopt;
    const unsigned char* optional = headers + 24;
    const std::uint16_t magic = u16(optional);
    // The optional header's magic decides whether its data directories start 112 or 96 bytes in;
    // any other magic is refused.
    const std::uint64_t directories = magic == 0x20b ? 112 : (magic == 0x10b ? 96 : 0);
    // The resource table is directory 2, so three 8-byte entries must fit, and the count stored
    // just before them must be at least 3.
    if (directories == 0 || directories + 3 * 8 > optionalSize ||
        u32(optional + directories - 4) < 3)
        return std::nullopt;
    const std::uint32_t rva = u32(optional + directories + 2 * 8);
    const std::uint32_t size = u32(optional + directories + 2 * 8 + 4);
    if (rva == 0 || size == 0 || size > maxResourceBytes)
        return std::nullopt;

    std::vector<unsigned char> table(std::size_t{sections} * 40);
    const std::uint64_t tableAt = pe + 24 + optionalSize;
    if (table.size() > file.size() - tableAt || !file.readAt(tableAt, table.data(), table.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < sections; ++i) {
        const unsigned char* s = table.data() + i * 40;
        const std::uint64_t virtualAddress = u32(s + 12);
        const std::uint64_t rawSize = u32(s + 16);
        const std::uint64_t rawAt = u32(s + 20);
        // Picks the section whose raw data holds rva; the first test guards the subtraction.
        if (rva < virtualAddress || rva - virtualAddress >= rawSize)
            continue;
        // Only what the section holds in the file; the rest of its memory image is zeros.
        const std::uint64_t offset = rawAt + (rva - virtualAddress);
        // Reads to the smaller of the declared size and the section's remaining raw bytes, e.g.
        // size 0x800 with 0x300 left reads 0x300.
        const std::uint64_t available =
            std::min<std::uint64_t>(size, rawSize - (rva - virtualAddress));
        if (offset > file.size() || available > file.size() - offset)
            return std::nullopt;
        std::vector<unsigned char> bytes(available);
        if (!file.readAt(offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return Resources(std::move(bytes), rva);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> versionResourceProductVersion(ByteSource& file) {
    const std::optional<Resources> r = readResources(file);
    if (!r)
        return std::nullopt;
    // Type RT_VERSION, then its first name and first language, as the system's lookup does.
    const auto type = r->entry(0, kResourceTypeVersion);
    // Type and name entries must lead to subdirectories; the language entry must lead to an 8-byte
    // data entry holding an RVA and a size.
    if (!type || !type->second)
        return std::nullopt;
    const auto name = r->entry(type->first, std::nullopt);
    if (!name || !name->second)
        return std::nullopt;
    const auto language = r->entry(name->first, std::nullopt);
    if (!language || language->second || !r->has(language->first, 8))
        return std::nullopt;
    const std::uint32_t dataRva = u32(r->at(language->first));
    const std::uint32_t dataSize = u32(r->at(language->first + 4));
    // Subtracting the section's RVA turns the data RVA into an offset in the copied bytes; data
    // beyond what was read is refused.
    if (dataRva < r->rva() || !r->has(dataRva - r->rva(), dataSize))
        return std::nullopt;
    const std::uint64_t begin = dataRva - r->rva();

    // The root block is bounded by the data entry's size, not by the section's end.
    const std::optional<Block> root = readBlock(*r, begin, begin + dataSize);
    if (!root || !sameKey(root->key, "VS_VERSION_INFO"))
        return std::nullopt;
    const std::optional<Block> strings = child(*r, *root, "StringFileInfo");
    const std::optional<Block> table = strings ? child(*r, *strings, "040904e4") : std::nullopt;
    const std::optional<Block> value = table ? child(*r, *table, "ProductVersion") : std::nullopt;
    if (!value)
        return std::nullopt;
    return utf16ToUtf8(*r, value->value, value->valueBytes);
}

} // namespace kelo::platform::detail
