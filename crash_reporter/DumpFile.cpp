#include "DumpFile.h"

#include "kelo/platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace kelo::crash {

bool DumpFile::open(const std::string& path) {
    close();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    const auto length = std::filesystem::file_size(path, error);
    if (error) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    name_ = nameOf(path);
    length_ = length;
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
