#pragma once

#include <cstdint>

//! The minidump file format (little-endian, as published for Windows crash dumps): the
//! numbers and offsets that the Linux dump writer and the crash analysis reader share.
namespace kelo::platform::minidump {

constexpr std::uint32_t signature = 0x504d444d; // "MDMP"
constexpr std::uint32_t formatVersion = 0xa793;
constexpr std::uint32_t headerSize = 32;
constexpr std::uint32_t directoryEntrySize = 12;

enum StreamType : std::uint32_t {
    threadListStream = 3,
    moduleListStream = 4,
    memoryListStream = 5,
    exceptionStream = 6,
    systemInfoStream = 7,
    // A stream of our own (above the reserved numbers): the modules' CodeView GUIDs, for
    // dump writers that leave the module list's CodeView records out (Wine's).
    buildIdStream = 0x4b420000,
};

// An entry of the build id stream, after its u32 count: the module's base, the GUID.
constexpr std::uint32_t buildIdEntrySize = 24;

constexpr std::uint32_t threadSize = 48;
constexpr std::uint32_t moduleSize = 108;
constexpr std::uint32_t memoryDescriptorSize = 16;
constexpr std::uint32_t exceptionStreamSize = 168;
constexpr std::uint32_t systemInfoSize = 56;

// Offsets inside a module record.
constexpr std::uint32_t moduleNameRvaOffset = 20;
constexpr std::uint32_t moduleVersionOffset = 24;
constexpr std::uint32_t moduleCodeViewOffset = 76;
constexpr std::uint32_t fixedFileInfoSignature = 0xfeef04bd;

// Offsets inside a thread record and the exception stream.
constexpr std::uint32_t threadStackOffset = 24;
constexpr std::uint32_t threadContextOffset = 40;
constexpr std::uint32_t exceptionContextOffset = 160;

enum ProcessorArchitecture : std::uint16_t {
    x86Architecture = 0,
    amd64Architecture = 9,
};

// The x86-64 thread context: its size and the registers the stack walk needs.
constexpr std::uint32_t amd64ContextSize = 1232;
constexpr std::uint32_t amd64ContextFlags = 0x10000b; // control, integer, segments
constexpr std::uint32_t amd64FlagsOffset = 48;
constexpr std::uint32_t amd64RaxOffset = 120; // rax rcx rdx rbx rsp rbp rsi rdi r8..r15
constexpr std::uint32_t amd64RspOffset = 152;
constexpr std::uint32_t amd64RbpOffset = 160;
constexpr std::uint32_t amd64RipOffset = 248;

// The 32-bit x86 thread context.
constexpr std::uint32_t x86ContextSize = 716;
constexpr std::uint32_t x86EbpOffset = 180;
constexpr std::uint32_t x86EipOffset = 184;
constexpr std::uint32_t x86EspOffset = 196;

// CodeView record tags: a PDB 7.0 record, and a build id as the Linux writer stores it
// (the tag, then the build id's bytes).
constexpr std::uint32_t codeViewPdb70 = 0x53445352;      // "RSDS"
constexpr std::uint32_t codeViewElfBuildId = 0x4449424b; // "KBID"

} // namespace kelo::platform::minidump
