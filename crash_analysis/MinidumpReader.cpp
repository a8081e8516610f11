/*
 * Parses a minidump held in memory into a Minidump, checking counts, sizes and offsets before use.
 * Reader::read indexes the stream directory into streams_, then each read step looks up its stream
 * there and fills part of the result. Order matters: readBuildIds fills only gaps left by
 * readModules, readSystemInfo sets the pointer size readException uses to pick a register layout,
 * and readThreads and readMemory must precede readException, which takes the crashing stack from
 * threadStacks_ or dump.memory. Every failure throws Unreadable, which readMinidump turns into a
 * reason with no dump, so a partial dump never escapes.
 */
#include "MinidumpReader.h"

#include "ByteView.h"
#include "kelo/platform/MinidumpLayout.h"

#include <cstdio>
#include <map>

namespace kelo::crash_analysis {

namespace md = platform::minidump;

namespace {

// A failed read: the reason, carried up to the caller.
struct Unreadable {
    std::string reason;
};

// Stored size first, then offset; location reads both as consecutive 32-bit words.
struct Location {
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

    // The system info and exception streams are required and fail the read when absent; the other
    // lists are optional and leave their parts empty.
    Minidump read() {
        readDirectory();
        Minidump dump;
        readSystemInfo(dump);
        readModules(dump);
        readBuildIds(dump);
        readThreads(dump);
        readMemory(dump);
        readException(dump);
        return dump;
    }

private:
    [[noreturn]] static void fail(std::string reason) { throw Unreadable{std::move(reason)}; }

    // Turns a read that fell outside the file into a failure named after what.
    template <typename T> static T need(std::optional<T> value, const char* what) {
        if (!value)
            fail(std::string(what) + " past the end of the file");
        return *value;
    }

    Location location(std::uint64_t offset, const char* what) const {
        return {need(file_.u32(offset), what), need(file_.u32(offset + 4), what)};
    }

    // Header layout: signature at 0, version in the low 16 bits at 4, stream count at 8, directory
    // offset at 12. The count is bounded before the directory range check, whose product is taken
    // in 64 bits so it cannot wrap.
    void readDirectory() {
        if (file_.size() < md::headerSize)
            fail("file shorter than the minidump header");
        if (*file_.u32(0) != md::signature)
            fail("not a minidump (no MDMP signature)");
        if ((*file_.u32(4) & 0xffff) != md::formatVersion)
            fail("unknown minidump format version");
        const std::uint32_t count = *file_.u32(8);
        const std::uint32_t directory = *file_.u32(12);
        if (count > limits::streams)
            fail("stream count " + std::to_string(count) + " above the limit");
        if (!file_.holds(directory, std::uint64_t{count} * md::directoryEntrySize))
            fail("stream directory past the end of the file");
        // Types the reader never uses are skipped before their range check, so a bad entry for one
        // of them does not reject the file.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entry = directory + std::uint64_t{i} * md::directoryEntrySize;
            const std::uint32_t type = *file_.u32(entry);
            const Location where = location(entry + 4, "stream directory");
            if (type != md::threadListStream && type != md::moduleListStream &&
                type != md::memoryListStream && type != md::exceptionStream &&
                type != md::systemInfoStream && type != md::buildIdStream)
                continue;
            if (!file_.holds(where.rva, where.size))
                fail("stream " + std::to_string(type) + " past the end of the file");
            streams_.emplace(type, where); // the first of a kind counts
        }
    }

    // \return the stream's location with room for \p fixed bytes, or nothing when absent.
    std::optional<Location> stream(md::StreamType type, std::uint32_t fixed,
                                   const char* what) const {
        const auto found = streams_.find(type);
        if (found == streams_.end())
            return std::nullopt;
        // Present but too short is a failure, not an absence; callers then dereference reads
        // inside the fixed part without further checks.
        if (found->second.size < fixed)
            fail(std::string(what) + " shorter than its fixed part");
        return found->second;
    }

    // \return the number of \p entrySize records that a list stream announces, each inside it.
    std::uint32_t listCount(Location where, std::uint32_t entrySize, std::uint32_t limit,
                            const char* what) const {
        const std::uint32_t count = *file_.u32(where.rva);
        if (count > limit)
            fail(std::string(what) + " count " + std::to_string(count) + " above the limit");
        // Callers pass a fixed part of 4, so size - 4 cannot wrap. Example: a 100-byte stream with
        // 8-byte entries leaves 96 bytes, so 12 entries pass and 13 fail.
        if (std::uint64_t{count} * entrySize > where.size - 4u)
            fail(std::string(what) + " count past the end of its stream");
        return count;
    }

    // Only amd64 and x86 give a pointer size, 8 or 4; any other architecture fails the read.
    void readSystemInfo(Minidump& dump) const {
        const auto where = stream(md::systemInfoStream, md::systemInfoSize, "system info");
        if (!where)
            fail("no system info stream");
        dump.architecture = *file_.u16(where->rva);
        if (dump.architecture == md::amd64Architecture)
            dump.pointerSize = 8;
        else if (dump.architecture == md::x86Architecture)
            dump.pointerSize = 4;
        else
            fail("processor architecture " + std::to_string(dump.architecture) + " not supported");
    }

    // The length prefix counts bytes, must be even and within limits::moduleNameBytes;
    // little-endian 16-bit units follow it.
    std::string utf16String(std::uint32_t rva, const char* what) const {
        const std::uint32_t length = need(file_.u32(rva), what);
        if (length > limits::moduleNameBytes || length % 2 != 0)
            fail(std::string(what) + " length " + std::to_string(length) + " not valid");
        // bytes returns fewer bytes when the file ends first, so the size comparison is the bounds
        // check.
        const auto units = file_.bytes(std::uint64_t{rva} + 4, length);
        if (units.size() != length)
            fail(std::string(what) + " past the end of the file");
        std::string text;
        for (std::size_t i = 0; i < units.size(); i += 2) {
            std::uint32_t c = units[i] | (units[i + 1] << 8);
            // Example: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
            // skips the unit consumed.
            if (c >= 0xd800 && c < 0xdc00 && i + 3 < units.size()) {
                const std::uint32_t low = units[i + 2] | (units[i + 3] << 8);
                if (low >= 0xdc00 && low < 0xe000) {
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    i += 2;
                }
            }
            if (c >= 0xd800 && c < 0xe000)
                c = 0xfffd; // a lone surrogate
            appendUtf8(text, c);
        }
        return text;
    }

    // Example: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3 then 0x80|0x29 = 0xA9.
    static void appendUtf8(std::string& text, std::uint32_t c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }

    // {0x0a, 0xff} becomes "0aff".
    static std::string hex(std::span<const std::uint8_t> bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (const std::uint8_t b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    std::string fileVersion(std::uint64_t info) const {
        if (*file_.u32(info) != md::fixedFileInfoSignature)
            return {};
        const std::uint32_t high = *file_.u32(info + 8);
        const std::uint32_t low = *file_.u32(info + 12);
        char text[48];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xffff, low >> 16,
                      low & 0xffff);
        return text;
    }

    // Size 0 means no record; too large or outside the file fails; under 4 bytes leaves no room
    // for the tag. The ELF build-id tag gives up to 64 bytes after the tag, so a 24-byte record
    // yields 40 hex digits; a PDB70 record needs 24 bytes and yields 16 bytes; other tags yield
    // empty.
    std::string buildId(Location record) const {
        if (record.size == 0)
            return {};
        if (record.size > limits::codeViewBytes || !file_.holds(record.rva, record.size))
            fail("module build record past the end of the file");
        if (record.size < 4)
            return {};
        const std::uint32_t tag = *file_.u32(record.rva);
        if (tag == md::codeViewElfBuildId)
            return hex(file_.bytes(std::uint64_t{record.rva} + 4, std::min(record.size - 4u, 64u)));
        if (tag == md::codeViewPdb70 && record.size >= 24)
            return hex(file_.bytes(std::uint64_t{record.rva} + 4, 16));
        return {};
    }

    // Each record sits at rva + 4 + i * moduleSize, inside the stream as listCount checked; the
    // name lies at the offset the record gives, and utf16String checks that range.
    void readModules(Minidump& dump) const {
        const auto where = stream(md::moduleListStream, 4, "module list");
        if (!where)
            return;
        const std::uint32_t count = listCount(*where, md::moduleSize, limits::modules, "module");
        dump.modules.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at =
                std::uint64_t{where->rva} + 4 + std::uint64_t{i} * md::moduleSize;
            MinidumpModule module;
            module.base = *file_.u64(at);
            module.size = *file_.u32(at + 8);
            module.path = utf16String(*file_.u32(at + md::moduleNameRvaOffset), "module name");
            module.fileVersion = fileVersion(at + md::moduleVersionOffset);
            module.buildId = buildId(location(at + md::moduleCodeViewOffset, "module"));
            dump.modules.push_back(std::move(module));
        }
    }

    // Build ids the module list lacks, from the writer's own stream.
    void readBuildIds(Minidump& dump) const {
        const auto where = stream(md::buildIdStream, 4, "build id list");
        if (!where)
            return;
        const std::uint32_t count =
            listCount(*where, md::buildIdEntrySize, limits::modules, "build id");
        std::map<std::uint64_t, std::string> byBase;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at =
                std::uint64_t{where->rva} + 4 + std::uint64_t{i} * md::buildIdEntrySize;
            byBase.emplace(*file_.u64(at), hex(file_.bytes(at + 8, 16)));
        }
        for (MinidumpModule& module : dump.modules) {
            const auto found = byBase.find(module.base);
            if (module.buildId.empty() && found != byBase.end())
                module.buildId = found->second;
        }
    }

    // A start address, then a Location; the span points into the file once the range is checked.
    MemoryBlock memoryBlock(std::uint64_t descriptor, const char* what) const {
        MemoryBlock block;
        block.address = *file_.u64(descriptor);
        const Location bytes = location(descriptor + 8, what);
        if (!file_.holds(bytes.rva, bytes.size))
            fail(std::string(what) + " past the end of the file");
        block.bytes = file_.bytes(bytes.rva, bytes.size);
        return block;
    }

    // Not const: fills threadStacks_, which keeps the first stack per id, while threadIds keeps
    // every id, duplicates included.
    void readThreads(Minidump& dump) {
        const auto where = stream(md::threadListStream, 4, "thread list");
        if (!where)
            return;
        const std::uint32_t count = listCount(*where, md::threadSize, limits::threads, "thread");
        dump.threadIds.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at =
                std::uint64_t{where->rva} + 4 + std::uint64_t{i} * md::threadSize;
            dump.threadIds.push_back(*file_.u32(at));
            threadStacks_.emplace(dump.threadIds.back(),
                                  memoryBlock(at + md::threadStackOffset, "thread stack"));
        }
    }

    // Blocks are kept in file order, so blockHolding returns the first one holding an address.
    void readMemory(Minidump& dump) const {
        const auto where = stream(md::memoryListStream, 4, "memory list");
        if (!where)
            return;
        const std::uint32_t count =
            listCount(*where, md::memoryDescriptorSize, limits::memoryBlocks, "memory block");
        dump.memory.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            dump.memory.push_back(memoryBlock(std::uint64_t{where->rva} + 4 +
                                                  std::uint64_t{i} * md::memoryDescriptorSize,
                                              "memory block"));
    }

    // The context must reach the minimum size for the architecture readSystemInfo chose; x86
    // registers are 32-bit and widen to 64.
    void readException(Minidump& dump) const {
        const auto where = stream(md::exceptionStream, md::exceptionStreamSize, "exception stream");
        if (!where)
            fail("no exception stream");
        dump.crashingThreadId = *file_.u32(where->rva);
        dump.exceptionCode = *file_.u32(where->rva + 8);
        dump.exceptionAddress = *file_.u64(where->rva + 24);
        const Location context = location(where->rva + md::exceptionContextOffset, "exception");
        if (!file_.holds(context.rva, context.size))
            fail("crashing thread's context past the end of the file");
        const bool wide = dump.pointerSize == 8;
        if (context.size < (wide ? md::amd64ContextSize : md::x86ContextSize))
            fail("crashing thread's context too small");
        if (wide) {
            dump.crashContext.instructionPointer = *file_.u64(context.rva + md::amd64RipOffset);
            dump.crashContext.stackPointer = *file_.u64(context.rva + md::amd64RspOffset);
            dump.crashContext.framePointer = *file_.u64(context.rva + md::amd64RbpOffset);
        } else {
            dump.crashContext.instructionPointer = *file_.u32(context.rva + md::x86EipOffset);
            dump.crashContext.stackPointer = *file_.u32(context.rva + md::x86EspOffset);
            dump.crashContext.framePointer = *file_.u32(context.rva + md::x86EbpOffset);
        }
        // Prefers the crashing thread's listed stack, then the memory block holding the stack
        // pointer, else an empty block, which the stack walk treats as no stack.
        const auto stack = threadStacks_.find(dump.crashingThreadId);
        if (stack != threadStacks_.end())
            dump.crashingStack = stack->second;
        else
            dump.crashingStack = blockHolding(dump, dump.crashContext.stackPointer);
    }

    // Dumps without a thread list may still hold the stack in the memory list.
    static MemoryBlock blockHolding(const Minidump& dump, std::uint64_t address) {
        // Unsigned subtraction wraps below the block, so one test checks both ends: a block at
        // 0x1000 with 0x100 bytes holds 0x10ff (difference 0xff) but not 0x0ff0, whose difference
        // wraps huge.
        for (const MemoryBlock& block : dump.memory) {
            if (address - block.address < block.bytes.size())
                return block;
        }
        return {};
    }

    ByteView file_;
    std::map<std::uint32_t, Location> streams_;
    // Filled by readThreads and read only by readException.
    std::map<std::uint32_t, MemoryBlock> threadStacks_;
};

} // namespace

// Only Unreadable is caught; any other exception, such as a failed allocation, reaches the caller.
MinidumpReading readMinidump(std::span<const std::uint8_t> file) {
    try {
        return {Reader(file).read(), {}};
    } catch (const Unreadable& unreadable) {
        return {std::nullopt, unreadable.reason};
    }
}

} // namespace kelo::crash_analysis
