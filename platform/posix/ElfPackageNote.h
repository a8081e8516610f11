#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelo::platform::detail {

//! Random access to the bytes of an executable file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    //! \return whether all \p size bytes at \p offset were read into \p buffer.
    virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
    //! \return the number of bytes the file holds.
    virtual std::uint64_t size() const = 0;
};

//! The most bytes of note areas read from one file, whatever its headers ask for.
inline constexpr std::uint64_t maxNoteBytesTotal = 1 << 20;

//! \return the "version" member of the first package-metadata note ("ld
//! --package-metadata") of the ELF file \p file, or nothing. Reads the headers and at
//! most maxNoteBytesTotal bytes of note areas, holding one area at a time.
std::optional<std::string> packageMetadataVersion(ByteSource& file);

} // namespace kelo::platform::detail
