/*
 * Builds in memory a small minidump for crash analysis tests: a header, a five-entry directory,
 * and system information, exception, thread list, module list and memory list streams. The
 * constructor appends each block with append and fills it with the put helpers. It writes the
 * directory last, once every block's offset and size are known. The thread and the exception share
 * one register context, and the thread's stack and the memory list share one copy of the given
 * stack words.
 */
#include "MinidumpBuilder.h"

#include "kelo/platform/MinidumpLayout.h"

namespace kelo::crash_analysis::test {

namespace md = platform::minidump;

namespace {

constexpr std::uint32_t streamTypes[] = {md::systemInfoStream, md::exceptionStream,
                                         md::threadListStream, md::moduleListStream,
                                         md::memoryListStream};

} // namespace

MinidumpBuilder::MinidumpBuilder(const std::vector<std::uint64_t>& stackWords) {
    // The header's third word is the stream count, five, and its fourth is the directory's offset.
    append(md::headerSize);
    put32(0, md::signature);
    put32(4, md::formatVersion);
    put32(8, 5);
    directory = append(5 * md::directoryEntrySize);
    put32(12, directory);

    systemInfo = append(md::systemInfoSize);
    put16(systemInfo, md::amd64Architecture);

    exception = append(md::exceptionStreamSize);
    const std::uint32_t context = append(md::amd64ContextSize);
    put32(exception, crashingThread);
    put32(exception + 8, 0xc0000005);
    put64(exception + 24, faultAddress);
    put32(exception + md::exceptionContextOffset, md::amd64ContextSize);
    put32(exception + md::exceptionContextOffset + 4, context);
    // The saved registers start an unwind at the fault address, with the stack pointer at the
    // first given word.
    put64(context + md::amd64RipOffset, faultAddress);
    put64(context + md::amd64RspOffset, stackAddress);

    threadList = append(4 + md::threadSize);
    put32(threadList, 1);
    put32(threadList + 4, crashingThread);

    moduleList = append(4 + 2 * md::moduleSize);
    put32(moduleList, 2);
    const std::uint32_t program = moduleList + 4;
    const std::uint32_t library = program + md::moduleSize;
    put64(program, programBase);
    put32(program + 8, 0x10000);
    programName = appendName(u"C:\\Program Files\\Kelo\\KeloTalk.exe");
    put32(program + md::moduleNameRvaOffset, programName);
    put32(program + md::moduleVersionOffset, md::fixedFileInfoSignature);
    // Each version word packs two numbers in its high and low halves, so these give 0 and 9, then
    // 0 and 190.
    put32(program + md::moduleVersionOffset + 8, (0u << 16) | 9u);
    put32(program + md::moduleVersionOffset + 12, (0u << 16) | 190u);
    // An 8-byte debug record: its kind, then one 4-byte build id.
    const std::uint32_t record = append(8);
    put32(record, md::codeViewElfBuildId);
    put32(record + 4, 0xefbeadde);
    put32(program + md::moduleCodeViewOffset, 8);
    put32(program + md::moduleCodeViewOffset + 4, record);
    put64(library, libraryBase);
    put32(library + 8, 0x1000);
    put32(library + md::moduleNameRvaOffset, appendName(u"/usr/lib/libvoice.so"));

    memoryList = append(4 + md::memoryDescriptorSize);
    const std::uint32_t stack = append(stackWords.size() * 8);
    for (std::size_t i = 0; i < stackWords.size(); ++i)
        put64(stack + static_cast<std::uint32_t>(8 * i), stackWords[i]);
    put32(memoryList, 1);
    // The memory list and the thread's stack describe one region of stackWords.size() * 8 bytes at
    // stackAddress, so 3 words make 24 bytes.
    for (const std::uint32_t descriptor :
         {memoryList + 4, threadList + 4 + md::threadStackOffset}) {
        put64(descriptor, stackAddress);
        put32(descriptor + 8, static_cast<std::uint32_t>(stackWords.size() * 8));
        put32(descriptor + 12, stack);
    }
    put32(threadList + 4 + md::threadContextOffset, md::amd64ContextSize);
    put32(threadList + 4 + md::threadContextOffset + 4, context);

    const std::uint32_t places[] = {systemInfo, exception, threadList, moduleList, memoryList};
    const std::uint32_t sizes[] = {md::systemInfoSize, md::exceptionStreamSize, 4 + md::threadSize,
                                   4 + 2 * md::moduleSize, 4 + md::memoryDescriptorSize};
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t entry = directory + i * md::directoryEntrySize;
        put32(entry, streamTypes[i]);
        put32(entry + 4, sizes[i]);
        put32(entry + 8, places[i]);
    }
}

// Gives the offset of the directory entry for a stream type, or 0 (where the header lies) when the
// type is not one of the five.
std::uint32_t MinidumpBuilder::entryOf(std::uint32_t type) const {
    for (int i = 0; i < 5; ++i) {
        if (streamTypes[i] == type)
            return directory + i * md::directoryEntrySize;
    }
    return 0;
}

// Writes the least significant byte first; at() checks each index against what append has
// reserved.
void MinidumpBuilder::put16(std::uint32_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void MinidumpBuilder::put32(std::uint32_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void MinidumpBuilder::put64(std::uint32_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t MinidumpBuilder::append(std::size_t size) {
    // Rounds the current size up to a multiple of 8, so a size of 13 gives offset 16; resize
    // leaves the skipped and new bytes zero.
    const auto at = static_cast<std::uint32_t>((bytes.size() + 7) & ~std::size_t{7});
    bytes.resize(at + size);
    return at;
}

std::uint32_t MinidumpBuilder::appendName(const std::u16string& name) {
    // A 4-byte length in bytes that leaves out the terminator, two bytes per UTF-16 unit, then a
    // two-byte zero left by resize: "ab" takes 4 + 4 + 2 = 10 bytes.
    const std::uint32_t at = append(4 + 2 * name.size() + 2);
    put32(at, static_cast<std::uint32_t>(2 * name.size()));
    for (std::size_t i = 0; i < name.size(); ++i)
        put16(at + 4 + static_cast<std::uint32_t>(2 * i), name[i]);
    return at;
}

} // namespace kelo::crash_analysis::test
