#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace kelo::crash {

//! A crash dump opened for reading. The dump is only ever read, never changed.
class DumpFile {
public:
    DumpFile() = default;
    ~DumpFile() { close(); }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    //! Opens \p path for reading. \return false when it cannot be opened or is no regular
    //! file of the user's own (a link is not followed).
    bool open(const std::string& path);
    void close();

    //! \return the name of the file without its folder.
    const std::string& name() const { return name_; }
    //! \return the length in bytes measured when the file was opened.
    std::uint64_t length() const { return length_; }

    //! Moves back to the first byte. \return false on failure.
    bool rewind();
    //! Reads up to \p size bytes. \return the count read (0 at the end), or nothing on a
    //! read error.
    std::optional<std::size_t> read(char* buffer, std::size_t size);

    //! \return the part of \p path after its last folder separator.
    static std::string nameOf(const std::string& path);

private:
    static constexpr std::size_t kReadBufferBytes = 256 * 1024;
    std::unique_ptr<char[]> readBuffer_; // outlives file_, which reads through it
    std::FILE* file_ = nullptr;
    std::string name_;
    std::uint64_t length_ = 0;
};

} // namespace kelo::crash
