#include "DumpFile.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileSystem.h"

namespace kelo::crash {

bool DumpFile::open(const std::string& path) {
    close();
    // A link or a file of another user in the dump folder is no crash of this client.
    const auto opened = platform::openOwnRegularFile(path);
    if (!opened) {
        return false;
    }
    // The upload takes the dump in small pieces; a larger buffer saves a system call for
    // every few of them.
    // (glibc ignores the size unless it is given the buffer.)
    if (!readBuffer_) {
        readBuffer_ = std::make_unique_for_overwrite<char[]>(kReadBufferBytes);
    }
    std::setvbuf(opened->stream, readBuffer_.get(), _IOFBF, kReadBufferBytes);
    file_ = opened->stream;
    name_ = nameOf(path);
    length_ = opened->length;
    return true;
}

void DumpFile::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool DumpFile::rewind() {
    return file_ && std::fseek(file_, 0, SEEK_SET) == 0;
}

std::optional<std::size_t> DumpFile::read(char* buffer, std::size_t size) {
    if (!file_) {
        return std::nullopt;
    }
    const std::size_t count = std::fread(buffer, 1, size, file_);
    if (count < size && std::ferror(file_)) {
        return std::nullopt;
    }
    return count;
}

std::string DumpFile::nameOf(const std::string& path) {
    const char separators[] = {'/', platform::nativeSeparator(), '\0'};
    const auto cut = path.find_last_of(separators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace kelo::crash
