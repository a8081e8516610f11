#include "PublishFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelo::publisher {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Never through an existing name or a link: a leftover is removed by the caller first.
int createNew(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Flushes and closes \p fd, giving it the mode 0644 whatever the umask. \return whether all
// of it went well, \p ok included; a failed file is removed.
bool finish(int fd, const fs::path& path, bool ok) {
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

bool flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

class SystemPublishFiles : public PublishFiles {
public:
    bool writeFile(const fs::path& path, const std::string& content) override {
        const int fd = createNew(path);
        return fd >= 0 && finish(fd, path, writeAll(fd, content));
    }

    bool copyFile(const fs::path& from, const fs::path& to) override {
        const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return false;
        struct stat status {};
        const int out = ::fstat(in, &status) == 0 && S_ISREG(status.st_mode) ? createNew(to) : -1;
        bool ok = out >= 0;
        char buffer[1 << 16];
        while (ok) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        ::close(in);
        return out >= 0 && finish(out, to, ok);
    }

    bool flushTree(const fs::path& folder) override {
        // One call flushes every file and folder name of the file system holding the tree.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::syncfs(fd) == 0;
        ::close(fd);
        return ok;
    }

    bool rename(const fs::path& from, const fs::path& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 && flushFolder(to.parent_path());
    }
};

} // namespace

PublishFiles& PublishFiles::system() {
    static SystemPublishFiles files;
    return files;
}

Replacement replaceWhole(PublishFiles& files, const fs::path& file, const std::string& content) {
    const fs::path temporary = file.string() + ".new";
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!files.writeFile(temporary, content)) {
        fs::remove(temporary, ec);
        return {false, false};
    }
    if (files.rename(temporary, file))
        return {true, true};
    // The rename may have happened although a flush after it failed.
    const bool moved = !fs::exists(temporary, ec);
    fs::remove(temporary, ec);
    return {false, moved};
}

} // namespace kelo::publisher
