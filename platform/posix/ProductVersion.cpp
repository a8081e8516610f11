#include "kelo/platform/ProductVersion.h"

#include "ElfPackageNote.h"
#include "RegularFile.h"

#include <cerrno>
#include <unistd.h>

namespace kelo::platform {

namespace {

class FileBytes : public detail::ByteSource {
public:
    explicit FileBytes(int fd) : fd_(fd) {}

    bool readAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

} // namespace

std::string fileProductVersion(const std::string& path) {
    const int fd = detail::openRegularFileForReading(path);
    if (fd < 0)
        return {};
    FileBytes file(fd);
    std::string version = detail::packageMetadataVersion(file).value_or("");
    ::close(fd);
    return version;
}

} // namespace kelo::platform
