/*
 * Reads and writes whole files in binary mode for tests. The text and byte variants share one
 * writer and one reader, and both report failure as a std::runtime_error naming the file. Writing
 * creates any missing parent folders and replaces any earlier content.
 */
#include "kelo/test/Files.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kelo::test {

namespace {

void writeRaw(const std::filesystem::path& file, const char* data, std::size_t size) {
    std::error_code error;
    if (file.has_parent_path()) {
        // The error code is ignored here: a folder that cannot be made shows up as a failed write
        // below.
        std::filesystem::create_directories(file.parent_path(), error);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failure while flushing the last bytes is caught too.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace

void writeFile(const std::filesystem::path& file, std::string_view content) {
    writeRaw(file, content.data(), content.size());
}

void writeBytes(const std::filesystem::path& file, std::span<const std::uint8_t> content) {
    writeRaw(file, reinterpret_cast<const char*>(content.data()), content.size());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // In large pieces: a character at a time costs seconds for a program's binary under a
    // sanitizer.
    std::string content;
    char piece[1 << 16];
    // The last short read sets failbit but leaves gcount above zero, so its bytes are still
    // appended. The read after it returns no bytes and ends the loop.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        content.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return content;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    const std::string content = readFile(file);
    return {content.begin(), content.end()};
}

} // namespace kelo::test
