// kelo_minidump_signature DUMP [--symbols DIR]: prints what the dump says about its crash
// (see analysisText). A dump that cannot be read is a verdict, exit 0; exit 2 is a usage
// error, 1 a file that cannot be read at all.
#include "CrashAnalysis.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Above this a file is no dump the collector takes; it is refused unread.
constexpr std::uintmax_t maxDumpBytes = 512ull * 1024 * 1024;

} // namespace

int main(int argc, char** argv) {
    std::string dumpPath;
    std::string symbols;
    bool usageError = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--symbols" && i + 1 < argc)
            symbols = argv[++i];
        else if (dumpPath.empty() && !argument.starts_with("--"))
            dumpPath = argument;
        else
            usageError = true;
    }
    if (usageError || dumpPath.empty()) {
        std::fprintf(stderr, "usage: kelo_minidump_signature DUMP [--symbols DIR]\n");
        return 2;
    }
    std::ifstream file(dumpPath, std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "kelo_minidump_signature: cannot open %s\n", dumpPath.c_str());
        return 1;
    }
    const auto size = static_cast<std::uintmax_t>(file.tellg());
    kelo::crash_analysis::CrashAnalysis analysis;
    if (size > maxDumpBytes) {
        analysis.failure = "file larger than 512 MiB";
    } else {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        file.seekg(0);
        if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            std::fprintf(stderr, "kelo_minidump_signature: cannot read %s\n", dumpPath.c_str());
            return 1;
        }
        analysis = kelo::crash_analysis::analyseMinidump(bytes, symbols);
    }
    const std::string text = kelo::crash_analysis::analysisText(analysis);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
