/*
 * Reads the product version stored in an executable, trying an ELF package note first and then a
 * Windows version resource. FileBytes adapts the open descriptor to the ByteSource that both
 * parsers read through, using positioned reads so no file offset is shared between them.
 */
#include "kelo/platform/ProductVersion.h"

#include "ElfPackageNote.h"
#include "PeVersionResource.h"
#include "RegularFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform {

namespace {

class FileBytes : public detail::ByteSource {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    // Loops because pread may return fewer bytes than asked; EINTR retries, while an error or end
    // of file fails the whole read.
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

    std::uint64_t size() const override { return size_; }

private:
    int fd_;
    std::uint64_t size_;
};

} // namespace

std::string fileProductVersion(const std::string& path) {
    const int fd = detail::openRegularFileForReading(path);
    if (fd < 0)
        return {};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return {};
    }
    // The size comes once from fstat, and the parsers check their offsets against it.
    FileBytes file(fd, static_cast<std::uint64_t>(status.st_size));
    // An ELF program's note, or the version resource of a Windows one (the publisher reads
    // the clients of Windows releases).
    std::optional<std::string> version = detail::packageMetadataVersion(file);
    if (!version)
        version = detail::versionResourceProductVersion(file);
    ::close(fd);
    // The descriptor is closed on every path past the open; no version found gives an empty
    // string.
    return version.value_or("");
}

} // namespace kelo::platform
