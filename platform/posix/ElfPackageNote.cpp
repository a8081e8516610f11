#include "ElfPackageNote.h"

#include "JsonText.h"

#include <cstring>
#include <elf.h>
#include <string_view>
#include <vector>

namespace kelo::platform::detail {

namespace {

// The package-metadata note that "ld --package-metadata" writes.
constexpr std::uint32_t packageMetadataNoteType = 0xcafe1a7e;
constexpr char packageMetadataNoteOwner[] = "FDO";

std::uint64_t alignedTo4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

class ElfFile {
public:
    explicit ElfFile(ByteSource& source) : source_(source) {}

    bool readHeader() {
        unsigned char ident[EI_NIDENT];
        if (!source_.readAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            return false;
        if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64)
            return false;
        if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
            return false;
        is64_ = ident[EI_CLASS] == ELFCLASS64;
        bigEndian_ = ident[EI_DATA] == ELFDATA2MSB;
        // Offsets of the table fields differ only by the width of the addresses.
        const std::uint64_t word = is64_ ? 8 : 4;
        phoff_ = field(24 + word, word);
        shoff_ = field(24 + 2 * word, word);
        const std::uint64_t sizes = 24 + 3 * word + 4 + 2;
        phentsize_ = field(sizes, 2);
        phnum_ = field(sizes + 2, 2);
        shentsize_ = field(sizes + 4, 2);
        shnum_ = field(sizes + 6, 2);
        // A table of entries shorter than the format's, or past the file's end, makes the
        // file unreadable: a crafted header would otherwise have the same bytes read 65,535
        // times.
        ok_ = ok_ && tableFits(phoff_, phentsize_, phnum_, is64_ ? 56 : 32) &&
              tableFits(shoff_, shentsize_, shnum_, is64_ ? 64 : 40);
        return ok_;
    }

    // The version from the note sections, or else from the note segments.
    std::optional<std::string> version() {
        const std::uint64_t word = is64_ ? 8 : 4;
        for (std::uint64_t i = 0; i < shnum_ && ok_; ++i) {
            const std::uint64_t at = shoff_ + i * shentsize_;
            if (field(at + 4, 4) != SHT_NOTE)
                continue;
            const std::uint64_t offset = field(at + 8 + 2 * word, word);
            const std::uint64_t size = field(at + 8 + 3 * word, word);
            if (auto found = versionInArea(offset, size))
                return found;
        }
        if (readAnArea_)
            return std::nullopt;
        for (std::uint64_t i = 0; i < phnum_ && ok_; ++i) {
            const std::uint64_t at = phoff_ + i * phentsize_;
            if (field(at, 4) != PT_NOTE)
                continue;
            const std::uint64_t offset = is64_ ? field(at + 8, 8) : field(at + 4, 4);
            const std::uint64_t size = is64_ ? field(at + 32, 8) : field(at + 16, 4);
            if (auto found = versionInArea(offset, size))
                return found;
        }
        return std::nullopt;
    }

private:
    std::uint64_t decode(const unsigned char* bytes, std::uint64_t width) const {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < width; ++i) {
            const std::uint64_t b = bytes[bigEndian_ ? i : width - 1 - i];
            value = (value << 8) | b;
        }
        return value;
    }

    bool tableFits(std::uint64_t offset, std::uint64_t entrySize, std::uint64_t count,
                   std::uint64_t formatEntrySize) const {
        // Both sizes come from 16-bit fields, so their product cannot overflow.
        return count == 0 || (entrySize >= formatEntrySize && offset <= source_.size() &&
                              entrySize * count <= source_.size() - offset);
    }

    std::uint64_t field(std::uint64_t offset, std::uint64_t width) {
        unsigned char bytes[8];
        if (!source_.readAt(offset, bytes, width)) {
            ok_ = false;
            return 0;
        }
        return decode(bytes, width);
    }

    // A crafted table may list any number of areas: together they get no more than the cap.
    std::optional<std::string> versionInArea(std::uint64_t offset, std::uint64_t size) {
        if (!ok_ || size == 0)
            return std::nullopt;
        if (size > maxNoteBytesTotal - areaBytes_) {
            ok_ = false;
            return std::nullopt;
        }
        areaBytes_ += size;
        // An area the file does not hold is never read, so nothing is allocated for it.
        if (offset > source_.size() || size > source_.size() - offset)
            return std::nullopt;
        std::vector<unsigned char> area(size);
        if (!source_.readAt(offset, area.data(), area.size()))
            return std::nullopt;
        readAnArea_ = true;
        return versionInNotes(area.data(), area.size());
    }

    std::optional<std::string> versionInNotes(const unsigned char* area, std::uint64_t size) const {
        std::uint64_t pos = 0;
        while (pos + 12 <= size) {
            const std::uint64_t nameSize = decode(area + pos, 4);
            const std::uint64_t descSize = decode(area + pos + 4, 4);
            const std::uint64_t type = decode(area + pos + 8, 4);
            const std::uint64_t name = pos + 12;
            const std::uint64_t desc = name + alignedTo4(nameSize);
            if (desc > size || descSize > size - desc)
                return std::nullopt;
            if (type == packageMetadataNoteType && nameSize == sizeof packageMetadataNoteOwner &&
                std::memcmp(area + name, packageMetadataNoteOwner, nameSize) == 0) {
                // The JSON text ends at its terminating zero; it may be empty, at the area's end.
                const char* json = reinterpret_cast<const char*>(area) + desc;
                return jsonStringMember(std::string_view(json, strnlen(json, descSize)), "version");
            }
            pos = desc + alignedTo4(descSize);
        }
        return std::nullopt;
    }

    ByteSource& source_;
    bool ok_ = true;
    bool is64_ = false;
    bool bigEndian_ = false;
    bool readAnArea_ = false;
    std::uint64_t areaBytes_ = 0;
    std::uint64_t phoff_ = 0, shoff_ = 0, phentsize_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0;
};

} // namespace

std::optional<std::string> packageMetadataVersion(ByteSource& file) {
    ElfFile elf(file);
    if (!elf.readHeader())
        return std::nullopt;
    return elf.version();
}

} // namespace kelo::platform::detail
