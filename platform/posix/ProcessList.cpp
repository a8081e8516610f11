/*
 * Lists the executable names of this user's live processes by scanning /proc, and answers whether
 * one of them has a given name. executableNames keeps only numeric folders owned by the effective
 * user whose state shows a live process, and names each with executableName. isRunning rescans
 * /proc on every call and compares names ignoring ASCII case.
 */
#include "kelo/platform/ProcessList.h"

#include "AsciiCase.h"
#include "FileContent.h"

#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::platform {

namespace {

// Gives the part after the last slash, the whole text when there is none, and empty text when the
// path ends in a slash.
std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The state letter follows the name in parentheses, which may itself hold ")".
char processState(const std::string& processFolder) {
    const auto stat = detail::readWholeFile(processFolder + "/stat");
    if (!stat)
        return '?';
    // Searching from the back finds the parenthesis that closes the name; the state letter is two
    // characters on, past a space, e.g. "12 (a)b) S" gives 'S'.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return '?';
    return (*stat)[close + 2];
}

std::string executableName(const std::string& processFolder) {
    char target[4096];
    // readlink adds no NUL, and a result filling the whole buffer may be cut, so it is not used.
    const ssize_t n = ::readlink((processFolder + "/exe").c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string_view path(target, static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.remove_suffix(deleted.size());
        return baseName(path);
    }
    // A process that hides its executable: its command line, else its (shortened) command name.
    if (const auto cmdline = detail::readWholeFile(processFolder + "/cmdline");
        cmdline && !cmdline->empty() && (*cmdline)[0] != '\0')
        return baseName(std::string_view(cmdline->c_str()));
    // Reached only when neither the link nor the command line gave a name; the trailing newline is
    // dropped so the name can match.
    if (auto comm = detail::readWholeFile(processFolder + "/comm"); comm && !comm->empty()) {
        if (comm->back() == '\n')
            comm->pop_back();
        return *comm;
    }
    return {};
}

class ProcFsProcessList final : public ProcessList {
public:
    std::vector<std::string> executableNames() const override {
        std::vector<std::string> names;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr)
            return names;
        while (const dirent* entry = ::readdir(proc)) {
            const std::string_view id = entry->d_name;
            // Only all-digit entries are process folders, so "." and ".." are skipped too.
            if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos)
                continue;
            const std::string folder = "/proc/" + std::string(id);
            // The folder belongs to the process's effective user.
            struct stat owner {};
            // A folder that can no longer be stat'ed, or that belongs to another user, is skipped.
            if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::geteuid())
                continue;
            const char state = processState(folder);
            // A process that has ended (zombie, dead) or vanished meanwhile is not running.
            if (state == 'Z' || state == 'X' || state == 'x' || state == '?')
                continue;
            std::string name = executableName(folder);
            // An empty name, when every source failed, is left out.
            if (!name.empty())
                names.push_back(std::move(name));
        }
        ::closedir(proc);
        return names;
    }
};

} // namespace

bool ProcessList::isRunning(const std::string& name) const {
    for (const std::string& running : executableNames()) {
        if (detail::equalsIgnoringAsciiCase(running, name))
            return true;
    }
    return false;
}

std::unique_ptr<ProcessList> ProcessList::ofThisUser() {
    return std::make_unique<ProcFsProcessList>();
}

} // namespace kelo::platform
