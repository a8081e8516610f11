#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelo::crash_analysis {

//! Little-endian reads from a file's bytes; every read is checked against the end, with
//! offsets and sizes taken as 64-bit numbers so that no sum of file values can wrap.
class ByteView {
public:
    explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const { return bytes_.size(); }

    //! \return whether \p length bytes from \p offset lie inside the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    //! \return the bytes, or an empty span when they do not lie inside the file.
    std::span<const std::uint8_t> bytes(std::uint64_t offset, std::uint64_t length) const {
        if (!holds(offset, length))
            return {};
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        return read<std::uint16_t>(offset);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        return read<std::uint32_t>(offset);
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const {
        return read<std::uint64_t>(offset);
    }

private:
    template <typename T> std::optional<T> read(std::uint64_t offset) const {
        if (!holds(offset, sizeof(T)))
            return std::nullopt;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(bytes_[offset + i]) << (8 * i));
        return value;
    }

    std::span<const std::uint8_t> bytes_;
};

} // namespace kelo::crash_analysis
