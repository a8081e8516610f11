#include "kelo/platform/ProductVersion.h"

#include "JsonText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace kelo::platform {

namespace {

// The package-metadata note that "ld --package-metadata" writes.
constexpr std::uint32_t packageMetadataNoteType = 0xcafe1a7e;
constexpr char packageMetadataNoteOwner[] = "FDO";
constexpr std::uint64_t maxNoteBytes = 1 << 20;

class ElfFile {
public:
    explicit ElfFile(int fd) : fd_(fd) {}

    bool readHeader() {
        unsigned char ident[EI_NIDENT];
        if (!read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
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
        return ok_;
    }

    // The contents of every note area: the note sections, or else the note segments.
    std::vector<std::vector<unsigned char>> noteAreas() {
        std::vector<std::vector<unsigned char>> areas;
        const std::uint64_t word = is64_ ? 8 : 4;
        for (std::uint64_t i = 0; i < shnum_ && ok_; ++i) {
            const std::uint64_t at = shoff_ + i * shentsize_;
            if (field(at + 4, 4) != SHT_NOTE)
                continue;
            const std::uint64_t offset = field(at + 8 + 2 * word, word);
            const std::uint64_t size = field(at + 8 + 3 * word, word);
            addArea(areas, offset, size);
        }
        if (!areas.empty())
            return areas;
        for (std::uint64_t i = 0; i < phnum_ && ok_; ++i) {
            const std::uint64_t at = phoff_ + i * phentsize_;
            if (field(at, 4) != PT_NOTE)
                continue;
            const std::uint64_t offset = is64_ ? field(at + 8, 8) : field(at + 4, 4);
            const std::uint64_t size = is64_ ? field(at + 32, 8) : field(at + 16, 4);
            addArea(areas, offset, size);
        }
        return areas;
    }

    std::uint64_t decode(const unsigned char* bytes, std::uint64_t width) const {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < width; ++i) {
            const std::uint64_t b = bytes[bigEndian_ ? i : width - 1 - i];
            value = (value << 8) | b;
        }
        return value;
    }

private:
    bool read(std::uint64_t offset, void* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::uint64_t field(std::uint64_t offset, std::uint64_t width) {
        unsigned char bytes[8];
        if (!read(offset, bytes, width)) {
            ok_ = false;
            return 0;
        }
        return decode(bytes, width);
    }

    void addArea(std::vector<std::vector<unsigned char>>& areas, std::uint64_t offset,
                 std::uint64_t size) {
        if (size == 0 || size > maxNoteBytes)
            return;
        std::vector<unsigned char> area(size);
        if (read(offset, area.data(), area.size()))
            areas.push_back(std::move(area));
    }

    int fd_;
    bool ok_ = true;
    bool is64_ = false;
    bool bigEndian_ = false;
    std::uint64_t phoff_ = 0, shoff_ = 0, phentsize_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0;
};

std::uint64_t alignedTo4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

std::optional<std::string> packageVersion(const ElfFile& elf,
                                          const std::vector<unsigned char>& area) {
    std::uint64_t pos = 0;
    while (pos + 12 <= area.size()) {
        const std::uint64_t nameSize = elf.decode(&area[pos], 4);
        const std::uint64_t descSize = elf.decode(&area[pos + 4], 4);
        const std::uint64_t type = elf.decode(&area[pos + 8], 4);
        const std::uint64_t name = pos + 12;
        const std::uint64_t desc = name + alignedTo4(nameSize);
        if (desc > area.size() || descSize > area.size() - desc)
            return std::nullopt;
        if (type == packageMetadataNoteType && nameSize == sizeof packageMetadataNoteOwner &&
            std::memcmp(&area[name], packageMetadataNoteOwner, nameSize) == 0) {
            // The JSON text ends at its terminating zero.
            const char* json = reinterpret_cast<const char*>(&area[desc]);
            return detail::jsonStringMember(std::string_view(json, strnlen(json, descSize)),
                                            "version");
        }
        pos = desc + alignedTo4(descSize);
    }
    return std::nullopt;
}

} // namespace

std::string fileProductVersion(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string version;
    ElfFile elf(fd);
    if (elf.readHeader()) {
        for (const auto& area : elf.noteAreas()) {
            if (const auto found = packageVersion(elf, area)) {
                version = *found;
                break;
            }
        }
    }
    ::close(fd);
    return version;
}

} // namespace kelo::platform
