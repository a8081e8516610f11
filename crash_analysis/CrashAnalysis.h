#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelo::crash_analysis {

//! What a minidump says about its crash, or why it says nothing.
struct CrashAnalysis {
    bool readable = false;
    std::string failure;             // why the dump is unreadable
    std::string version;             // the main module's file version, may be empty
    std::string module;              // the main module's file name
    std::string signature;           // see crashSignature()
    std::vector<std::string> frames; // crashing thread, innermost first, see frameText()
};

//! Reads the dump in \p file, walks its crashing thread and names the frames with the debug
//! files in \p symbolsFolder (laid out by build id: .build-id/ab/cdef….debug); without a
//! folder, or without a module's debug file, frames are named module@offset.
CrashAnalysis analyseMinidump(std::span<const std::uint8_t> file, const std::string& symbolsFolder);

//! \return the analysis as UTF-8 lines: "status ok" or "status unreadable REASON", then
//! for a readable dump "version V", "module NAME", "signature S" and "frame I TEXT" lines.
//! No line holds a control character, whatever the dump's texts hold.
std::string analysisText(const CrashAnalysis& analysis);

} // namespace kelo::crash_analysis
