#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::crash_analysis::test {

//! A small, valid x86-64 minidump built field by field, with the places of its fields, so
//! that a test can break one of them.
class MinidumpBuilder {
public:
    static constexpr std::uint32_t crashingThread = 7;
    static constexpr std::uint64_t programBase = 0x400000;
    static constexpr std::uint64_t libraryBase = 0x7f0000000000;
    static constexpr std::uint64_t stackAddress = 0x7ffd0000;
    static constexpr std::uint64_t faultAddress = programBase + 0x1234;

    //! \p stackWords are the crashing thread's stack from its stack pointer up.
    explicit MinidumpBuilder(const std::vector<std::uint64_t>& stackWords);

    std::vector<std::uint8_t> bytes;

    // Where the fields a test breaks are.
    std::uint32_t directory = 0;
    std::uint32_t systemInfo = 0;
    std::uint32_t exception = 0;
    std::uint32_t threadList = 0;
    std::uint32_t moduleList = 0;
    std::uint32_t programName = 0; // the main module's name string
    std::uint32_t memoryList = 0;

    //! \return the offset of the directory entry of stream \p type.
    std::uint32_t entryOf(std::uint32_t type) const;

    void put16(std::uint32_t at, std::uint16_t value);
    void put32(std::uint32_t at, std::uint32_t value);
    void put64(std::uint32_t at, std::uint64_t value);

private:
    std::uint32_t append(std::size_t size);
    std::uint32_t appendName(const std::u16string& name);
};

} // namespace kelo::crash_analysis::test
