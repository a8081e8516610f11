// The ELF package-note reader over bytes in memory: whatever the headers claim, it reads no
// more note bytes than its cap, and a version it finds came from a note of the file.
#include "ElfPackageNote.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class MemoryBytes : public kelo::platform::detail::ByteSource {
public:
    MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool readAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        // Header fields are at most 16 bytes; anything larger is a note area.
        if (size > 16)
            areaBytes += size;
        if (offset > size_ || size > size_ - offset)
            return false;
        std::memcpy(buffer, data_ + offset, size);
        return true;
    }

    std::uint64_t size() const override { return size_; }

    std::uint64_t areaBytes = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryBytes file(data, size);
    const auto version = kelo::platform::detail::packageMetadataVersion(file);
    KELO_FUZZ_CHECK(file.areaBytes <= kelo::platform::detail::maxNoteBytesTotal);
    if (version) {
        // The owner's name of the note is in the file, and the text is no longer than it.
        KELO_FUZZ_CHECK(::memmem(data, size, "FDO", 4) != nullptr);
        KELO_FUZZ_CHECK(version->size() < size);
    }
    return 0;
}
