/*
 * Appends each notice as one tab-separated line to the file named by KELO_NOTICE_LOG. It does so
 * only when that variable is set and not empty.
 */
#include "../NoticeLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace kelo::platform::detail {

bool writeToNoticeLog(const std::string& caption, const std::string& text) {
    const char* log = std::getenv("KELO_NOTICE_LOG");
    if (log == nullptr || *log == '\0')
        return false;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Once the variable is set, the notice counts as taken even if the file cannot be opened.
    if (fd < 0)
        return true;
    const std::string whole = caption + "\t" + text + "\n";
    std::string_view line = whole;
    // Writes until the whole line is out, retrying interrupted writes and stopping on any other
    // error or a zero write.
    while (!line.empty()) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace kelo::platform::detail
