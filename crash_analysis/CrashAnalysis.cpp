/*
 * Produces a CrashAnalysis from a minidump and renders it in the line format the processor parses.
 * analyseMinidump reads the dump and loads the debug file of each module whose build id has one
 * under the symbols folder. It walks the crashing thread, using those images to reject frames
 * outside code, then names the frames with one symbolizer run per module. It builds the signature
 * and frame texts from the result. analysisText writes each field on its own line after masking
 * control characters.
 */
#include "CrashAnalysis.h"

#include "CrashSignature.h"
#include "MinidumpReader.h"
#include "ModuleImage.h"
#include "StackWalker.h"

#include <filesystem>
#include <map>

namespace kelo::crash_analysis {

namespace {

// The debug file of a build id, only ever a file below the folder: the id is plain hex.
std::string debugFile(const std::string& symbolsFolder, const std::string& buildId) {
    // Only 8 to 128 lowercase hex characters are accepted, so the id cannot put separators or ".."
    // into the path. E.g. "ab12cdef" gives <folder>/.build-id/ab/12cdef.debug. A missing file or a
    // filesystem error yields an empty string.
    if (symbolsFolder.empty() || buildId.size() < 8 || buildId.size() > 128 ||
        buildId.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    const std::filesystem::path file = std::filesystem::path(symbolsFolder) / ".build-id" /
                                       buildId.substr(0, 2) / (buildId.substr(2) + ".debug");
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) ? file.string() : std::string();
}

// A module's debug file and what it says of the module's layout.
struct DebugImage {
    std::string file;
    ModuleImage image;
};

std::map<const MinidumpModule*, DebugImage> debugImages(const Minidump& dump,
                                                        const std::string& symbolsFolder) {
    // Keyed by the address of each module inside dump.modules, so the map is valid only while dump
    // lives. Modules without a readable debug file are absent.
    std::map<const MinidumpModule*, DebugImage> images;
    for (const MinidumpModule& module : dump.modules) {
        std::string file = debugFile(symbolsFolder, module.buildId);
        if (file.empty())
            continue;
        if (auto image = readModuleImage(file))
            images.emplace(&module, DebugImage{std::move(file), std::move(*image)});
    }
    return images;
}

std::vector<NamedFrame> nameFrames(const std::vector<StackFrame>& frames,
                                   const std::map<const MinidumpModule*, DebugImage>& images) {
    std::vector<NamedFrame> named(frames.size());
    // One symbolizer run per module, for all of its frames.
    std::map<const MinidumpModule*, std::vector<std::size_t>> byModule;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        named[i].address = frames[i].address;
        if (const MinidumpModule* module = frames[i].module) {
            named[i].module = module->fileName();
            // Each frame in a module gets its module-relative offset even when no debug file names
            // it, so frameText can fall back to module@offset.
            named[i].moduleOffset = frames[i].address - module->base;
            byModule[module].push_back(i);
        }
    }
    for (const auto& [module, indexes] : byModule) {
        const auto debug = images.find(module);
        if (debug == images.end())
            continue;
        std::vector<std::uint64_t> addresses;
        // Addresses are moved into the debug file's own layout. E.g. preferred base 0, module base
        // 0x7f0000 and lookup address 0x7f1234 give 0x1234. Only the innermost frame (i == 0)
        // passes true to lookupAddress.
        for (const std::size_t i : indexes)
            addresses.push_back(debug->second.image.preferredBase +
                                (frames[i].lookupAddress(i == 0) - module->base));
        const std::vector<SourceName> names = symbolize(debug->second.file, addresses);
        // symbolize's results are read in the same order as addresses, one per address.
        for (std::size_t k = 0; k < indexes.size(); ++k)
            named[indexes[k]].source = names[k];
    }
    return named;
}

// Bytes below 0x20 and DEL become '?', so no field can break a line. Bytes from 0x80 up are left
// as they are.
std::string printable(const std::string& text) {
    std::string clean = text;
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return clean;
}

} // namespace

CrashAnalysis analyseMinidump(std::span<const std::uint8_t> file,
                              const std::string& symbolsFolder) {
    CrashAnalysis analysis;
    const MinidumpReading reading = readMinidump(file);
    if (!reading.dump) {
        analysis.failure = reading.failure;
        return analysis;
    }
    const Minidump& dump = *reading.dump;
    analysis.readable = true;
    // The first module in the dump supplies version and module name. With no modules both stay
    // empty.
    if (!dump.modules.empty()) {
        analysis.version = dump.modules.front().fileVersion;
        analysis.module = dump.modules.front().fileName();
    }
    const auto images = debugImages(dump, symbolsFolder);
    // Where a module's file is known, only its code holds return addresses.
    const auto plausible = [&images](const StackFrame& frame) {
        const auto debug = images.find(frame.module);
        return debug == images.end() ||
               debug->second.image.holdsCode(frame.address - frame.module->base);
    };
    const std::vector<NamedFrame> frames = nameFrames(walkCrashingStack(dump, plausible), images);
    analysis.signature = crashSignature(frames);
    for (const NamedFrame& frame : frames)
        analysis.frames.push_back(frameText(frame));
    return analysis;
}

std::string analysisText(const CrashAnalysis& analysis) {
    if (!analysis.readable)
        return "status unreadable " + printable(analysis.failure) + "\n";
    std::string text = "status ok\n";
    text += "version " + printable(analysis.version) + "\n";
    text += "module " + printable(analysis.module) + "\n";
    text += "signature " + printable(analysis.signature) + "\n";
    // Frames are numbered from 0 in order, the sequence parseSignatureVerdict demands.
    for (std::size_t i = 0; i < analysis.frames.size(); ++i)
        text += "frame " + std::to_string(i) + " " + printable(analysis.frames[i]) + "\n";
    return text;
}

} // namespace kelo::crash_analysis
