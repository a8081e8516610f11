/*
 * Writes an amd64 minidump of a crashed Linux thread in two phases. prepareDump runs ahead of the
 * crash: it allocates and walks the loaded objects to build the system info and the module list.
 * The name and build-id offsets inside that list are already absolute, because the list always
 * starts at moduleListRva. writeMinidump runs on the crashing thread using only fixed-size local
 * buffers. It copies the stack first so its real length is known, fills the header, directory,
 * exception, context and one-thread list in one buffer, and writes that, the prepared module list
 * and a one-entry memory list at their offsets.
 */
#include "LinuxMinidump.h"

#include "kelo/platform/MinidumpLayout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kelo::platform::crash_handler {

namespace md = minidump;

namespace {

// The fixed head of every dump: header, directory, system info, exception, the crashing
// thread's context and the thread list; the module list follows at a fixed place, then the
// memory list and the stack bytes.
constexpr std::uint32_t streamCount = 5;
constexpr std::uint32_t directoryRva = md::headerSize;
constexpr std::uint32_t systemInfoRva = directoryRva + streamCount * md::directoryEntrySize;
constexpr std::uint32_t exceptionRva = systemInfoRva + md::systemInfoSize;
constexpr std::uint32_t contextRva = exceptionRva + md::exceptionStreamSize;
constexpr std::uint32_t threadListRva = contextRva + md::amd64ContextSize;
// The thread list is a 32-bit count followed by a single thread record.
constexpr std::uint32_t headSize = threadListRva + 4 + md::threadSize;

// The stack kept: the red zone below the stack pointer and 64 KiB above it.
constexpr std::uint64_t redZone = 128;
constexpr std::uint64_t stackBytes = 64 * 1024;
constexpr std::uint64_t pageSize = 4096;

// The put helpers store little-endian regardless of host order: put32 of 0x11223344 writes 44 33
// 22 11.
void put16(std::uint8_t* at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put64(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds up to a multiple of 8 and truncates to 32 bits: align8(13) is 16, and align8(16) stays
// 16.
constexpr std::uint32_t align8(std::uint64_t value) {
    return static_cast<std::uint32_t>((value + 7) & ~std::uint64_t{7});
}

struct Module {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::string path;
    std::vector<std::uint8_t> buildId;
};

// Scans the object's note segments as mapped in memory. Each note is a header, then its name
// padded to 4 bytes, then its descriptor padded to 4. With n_namesz 4 and n_descsz 20, the name
// starts 12 bytes in, the descriptor at 16 and the next note at 36. A note that would run past the
// segment ends the scan of that segment.
std::vector<std::uint8_t> gnuBuildId(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* note = reinterpret_cast<const std::uint8_t*>(info.dlpi_addr + segment.p_vaddr);
        std::size_t at = 0;
        while (at + sizeof(ElfW(Nhdr)) <= segment.p_memsz) {
            ElfW(Nhdr) header;
            std::memcpy(&header, note + at, sizeof header);
            const std::size_t name = at + sizeof header;
            const std::size_t desc = name + ((header.n_namesz + 3) & ~3u);
            const std::size_t next = desc + ((header.n_descsz + 3) & ~3u);
            if (next > segment.p_memsz)
                break;
            if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
                std::memcmp(note + name, "GNU", 4) == 0)
                return {note + desc, note + desc + header.n_descsz};
            at = next;
        }
    }
    return {};
}

// Callback for dl_iterate_phdr; returning 0 keeps the iteration going. The span runs from the
// lowest p_vaddr - p_offset to the highest segment end. An object with no PT_LOAD segment is left
// out.
int collectModule(dl_phdr_info* info, std::size_t, void* data) {
    auto& modules = *static_cast<std::vector<Module>*>(data);
    std::uint64_t low = UINT64_MAX;
    std::uint64_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        low = std::min<std::uint64_t>(low, segment.p_vaddr - segment.p_offset);
        high = std::max<std::uint64_t>(high, segment.p_vaddr + segment.p_memsz);
    }
    if (high <= low)
        return 0;
    Module module;
    module.base = info->dlpi_addr + low;
    module.size = high - low;
    // The main program comes first, without a name of its own.
    if (modules.empty()) {
        char path[PATH_MAX];
        // readlink adds no terminating zero, so only the returned length is used; on failure the
        // path stays empty.
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        module.path.assign(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else if (info->dlpi_name != nullptr) {
        module.path = info->dlpi_name;
    }
    module.buildId = gnuBuildId(*info);
    modules.push_back(std::move(module));
    return 0;
}

// UTF-16 of a path's UTF-8 bytes; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::uint16_t> utf16(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. Continuation bytes and other leads give 0, which counts as invalid.
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        // 0x7f >> length keeps the payload bits of a multi-byte lead: 0x1f, 0x0f or 0x07. For C3
        // A9, c starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t c = length == 1 ? lead : lead & (0x7f >> length);
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        // A bad or truncated sequence yields U+FFFD and advances one byte only, so its
        // continuation bytes are read again as leads, and each also gives U+FFFD.
        if (!valid) {
            units.push_back(0xfffd);
            ++i;
            continue;
        }
        i += length;
        // Code points above the BMP become a surrogate pair: 0x1F600 gives 0xD83D, then 0xDE00.
        if (c >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xd800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return units;
}

// "a,b,c,d" as the two 32-bit halves of a file version; nothing unless four numbers.
bool versionNumbers(const std::string& text, std::uint32_t& high, std::uint32_t& low) {
    std::uint32_t parts[4] = {};
    int count = 0;
    std::size_t at = 0;
    while (count < 4) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        std::size_t digits = 0;
        std::uint32_t value = 0;
        // Reading stops as soon as the value exceeds 0xffff, which keeps it from overflowing; the
        // check below then rejects it, so "70000" fails.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 0xffff) {
            value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 0xffff)
            return false;
        parts[count++] = value;
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (count == 4)
            break;
        if (at >= text.size() || (text[at] != ',' && text[at] != '.'))
            return false;
        ++at;
    }
    // Trailing text fails the whole parse and leaves high and low untouched. "1, 2, 3, 4" gives
    // high 0x00010002 and low 0x00030004.
    if (at != text.size())
        return false;
    high = (parts[0] << 16) | parts[1];
    low = (parts[2] << 16) | parts[3];
    return true;
}

// Stores the architecture at offset 0, the online processor count as one byte at 6 (0 when unknown
// or above 255), and the kernel release's first two numbers at 8 and 12: "6.5.0" gives 6 and 5.
// When uname or sscanf fails, these stay 0.
std::vector<std::uint8_t> systemInfo() {
    std::vector<std::uint8_t> info(md::systemInfoSize);
    put16(&info[0], md::amd64Architecture);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info[6] = static_cast<std::uint8_t>(processors > 0 && processors < 256 ? processors : 0);
    utsname name;
    if (::uname(&name) == 0) {
        unsigned major = 0;
        unsigned minor = 0;
        std::sscanf(name.release, "%u.%u", &major, &minor);
        put32(&info[8], major);
        put32(&info[12], minor);
    }
    return info;
}

// pwrite of all \p size bytes.
bool writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure so the loop cannot spin forever; only EINTR
        // retries.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Copies the stack from \p start into the file up to the first page that cannot be read:
// the kernel answers EFAULT for memory that is not mapped, where a read would fault again.
std::uint64_t writeStack(int fd, std::uint64_t start, std::uint64_t offset) {
    std::uint64_t written = 0;
    while (written < stackBytes) {
        const std::uint64_t at = start + written;
        // Chunks never cross a page boundary, so an unreadable page stops the copy exactly at its
        // start. For a start of 0x7ffd11b0, the first chunk is 4096 - 0x1b0 = 3664 bytes, and
        // whole pages follow until 64 KiB.
        const std::uint64_t chunk = std::min(pageSize - at % pageSize, stackBytes - written);
        const ssize_t n = ::pwrite(fd, reinterpret_cast<const void*>(at), chunk,
                                   static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::uint64_t>(n);
        // A short write ends the copy there, so the returned count covers only bytes that reached
        // the file.
        if (static_cast<std::uint64_t>(n) < chunk)
            break;
    }
    return written;
}

// Sets only the flags, CS, EFLAGS, the sixteen general registers and RIP; every other byte keeps
// the zero the caller's buffer starts with.
void fillContext(std::uint8_t* context, const ucontext_t& uc) {
    const greg_t* r = uc.uc_mcontext.gregs;
    put32(context + md::amd64FlagsOffset, md::amd64ContextFlags);
    put16(context + 56, static_cast<std::uint16_t>(r[REG_CSGSFS] & 0xffff)); // SegCs
    put32(context + 68, static_cast<std::uint32_t>(r[REG_EFL]));
    // rax rcx rdx rbx rsp rbp rsi rdi r8..r15, as the context stores them.
    const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i)
        put64(context + md::amd64RaxOffset + 8 * i, static_cast<std::uint64_t>(r[order[i]]));
    put64(context + md::amd64RipOffset, static_cast<std::uint64_t>(r[REG_RIP]));
}

void putDirectoryEntry(std::uint8_t* head, int index, std::uint32_t type, std::uint32_t size,
                       std::uint32_t rva) {
    // Each entry holds a 32-bit type, size and RVA at offsets 0, 4 and 8; index must stay below
    // streamCount to land inside the directory.
    std::uint8_t* entry = head + directoryRva + index * md::directoryEntrySize;
    put32(entry, type);
    put32(entry + 4, size);
    put32(entry + 8, rva);
}

} // namespace

// Both prepareDump and writeMinidump place the module list here, which lets prepareDump store
// absolute offsets. Because this start is 8-aligned, records that prepareDump aligns relative to
// the list start are also aligned in the file.
std::uint32_t moduleListRva() {
    return align8(headSize);
}

// Allocates and calls dl_iterate_phdr, so it is run before the crash, not in the handler. Module
// sizes are cut to 32 bits when stored.
PreparedDump prepareDump(const std::string& productVersion) {
    std::vector<Module> modules;
    ::dl_iterate_phdr(collectModule, &modules);

    PreparedDump prepared;
    prepared.systemInfo = systemInfo();
    std::vector<std::uint8_t>& list = prepared.moduleList;
    // The buffer begins with the count and the fixed-size records; names and build records are
    // appended after them. Records are addressed by index, so the later resizes leave them intact.
    list.resize(4 + modules.size() * md::moduleSize);
    prepared.moduleCount = static_cast<std::uint32_t>(modules.size());
    put32(&list[0], prepared.moduleCount);
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    const bool versioned = versionNumbers(productVersion, high, low);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::size_t record = 4 + i * md::moduleSize;
        put64(&list[record], modules[i].base);
        put32(&list[record + 8], static_cast<std::uint32_t>(modules[i].size));
        // The name: its length in bytes, the UTF-16 units and a terminating zero.
        const std::vector<std::uint16_t> name = utf16(modules[i].path);
        std::size_t at = align8(list.size());
        put32(&list[record + md::moduleNameRvaOffset],
              moduleListRva() + static_cast<std::uint32_t>(at));
        // resize zero-fills, which supplies both the padding up to this 8-byte boundary and the
        // terminating zero unit. For "/a" the length field holds 4, not counting the terminator.
        list.resize(at + 4 + 2 * name.size() + 2);
        put32(&list[at], static_cast<std::uint32_t>(2 * name.size()));
        for (std::size_t k = 0; k < name.size(); ++k)
            put16(&list[at + 4 + 2 * k], name[k]);
        // Only module 0, the main program, gets a version: signature, structure version 0x10000,
        // then file and product versions both taken from productVersion.
        if (i == 0 && versioned) {
            std::uint8_t* info = &list[record + md::moduleVersionOffset];
            put32(info, md::fixedFileInfoSignature);
            put32(info + 4, 0x10000);
            put32(info + 8, high);
            put32(info + 12, low);
            put32(info + 16, high);
            put32(info + 20, low);
        }
        if (!modules[i].buildId.empty()) {
            at = align8(list.size());
            // The build record is a 32-bit signature followed by the raw build-id bytes, so a
            // 20-byte id gives a 24-byte record.
            const std::size_t size = 4 + modules[i].buildId.size();
            put32(&list[record + md::moduleCodeViewOffset], static_cast<std::uint32_t>(size));
            put32(&list[record + md::moduleCodeViewOffset + 4],
                  moduleListRva() + static_cast<std::uint32_t>(at));
            list.resize(at + size);
            put32(&list[at], md::codeViewElfBuildId);
            std::memcpy(&list[at + 4], modules[i].buildId.data(), modules[i].buildId.size());
        }
    }
    return prepared;
}

bool writeMinidump(int fd, const PreparedDump& prepared, const siginfo_t& info,
                   const ucontext_t& context) {
    // The module list's size decides where the memory list goes, and after it the stack bytes; all
    // three start on 8-byte boundaries.
    const std::uint32_t moduleRva = moduleListRva();
    const std::uint32_t memoryListRva = align8(moduleRva + prepared.moduleList.size());
    const std::uint32_t memoryListSize = 4 + md::memoryDescriptorSize;
    const std::uint32_t stackRva = align8(memoryListRva + memoryListSize);

    const auto sp = static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
    // The copy starts 128 bytes below the stack pointer, rounded down to 16: an sp of 0x7ffd1234
    // gives 0x7ffd11b0.
    const std::uint64_t stackStart = (sp - redZone) & ~std::uint64_t{15};
    // The stack is written first because its real length, which may fall short of 64 KiB or be
    // zero, goes into the thread record and memory descriptor built below.
    const std::uint64_t stackSize = writeStack(fd, stackStart, stackRva);

    // The whole head lives in this zeroed local buffer, so fields not set below are written as
    // zero.
    std::uint8_t head[headSize] = {};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    put32(head, md::signature);
    put32(head + 4, md::formatVersion);
    put32(head + 8, streamCount);
    put32(head + 12, directoryRva);
    put32(head + 20, static_cast<std::uint32_t>(now.tv_sec));
    putDirectoryEntry(head, 0, md::systemInfoStream, md::systemInfoSize, systemInfoRva);
    putDirectoryEntry(head, 1, md::exceptionStream, md::exceptionStreamSize, exceptionRva);
    putDirectoryEntry(head, 2, md::threadListStream, 4 + md::threadSize, threadListRva);
    putDirectoryEntry(head, 3, md::moduleListStream, 4 + prepared.moduleCount * md::moduleSize,
                      moduleRva);
    putDirectoryEntry(head, 4, md::memoryListStream, memoryListSize, memoryListRva);
    std::memcpy(head + systemInfoRva, prepared.systemInfo.data(),
                std::min<std::size_t>(prepared.systemInfo.size(), md::systemInfoSize));

    // The crash is reported on the calling thread, so its kernel thread id goes into both the
    // exception and the only thread record.
    const auto threadId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    const auto ip = static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RIP]);
    std::uint8_t* exception = head + exceptionRva;
    put32(exception, threadId);
    // The exception code is the signal number, and the exception address is the instruction
    // pointer from the context.
    put32(exception + 8, static_cast<std::uint32_t>(info.si_signo));
    put64(exception + 24, ip);
    put32(exception + 32, 2); // parameters: the signal's code and address
    put64(exception + 40, static_cast<std::uint64_t>(info.si_code));
    put64(exception + 48, reinterpret_cast<std::uint64_t>(info.si_addr));
    put32(exception + md::exceptionContextOffset, md::amd64ContextSize);
    put32(exception + md::exceptionContextOffset + 4, contextRva);
    fillContext(head + contextRva, context);

    std::uint8_t* threads = head + threadListRva;
    put32(threads, 1);
    std::uint8_t* thread = threads + 4;
    put32(thread, threadId);
    put64(thread + md::threadStackOffset, stackStart);
    put32(thread + md::threadStackOffset + 8, static_cast<std::uint32_t>(stackSize));
    put32(thread + md::threadStackOffset + 12, stackRva);
    put32(thread + md::threadContextOffset, md::amd64ContextSize);
    put32(thread + md::threadContextOffset + 4, contextRva);

    std::uint8_t memoryList[4 + md::memoryDescriptorSize] = {};
    put32(memoryList, 1);
    put64(memoryList + 4, stackStart);
    put32(memoryList + 12, static_cast<std::uint32_t>(stackSize));
    put32(memoryList + 16, stackRva);

    // The writes stop at the first failure and leave later parts unwritten; the stack write above
    // does not affect the result.
    return writeAt(fd, head, sizeof head, 0) &&
           writeAt(fd, prepared.moduleList.data(), prepared.moduleList.size(), moduleRva) &&
           writeAt(fd, memoryList, sizeof memoryList, memoryListRva);
}

} // namespace kelo::platform::crash_handler
