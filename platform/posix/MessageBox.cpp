#include "kelo/platform/MessageBox.h"

#include "InheritedFds.h"
#include "NoticeLog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelo::platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A tool that ends before reading its input must not take the caller down with
// SIGPIPE: the signal is held back for this thread and a pending one discarded.
void writeWithoutSigpipe(int fd, std::string_view text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0)
        return;
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    writeAll(fd, text);
    if (!alreadyPending) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::string findInPath(const std::string& program) {
    const std::string path = environment("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The dialog tool's command line; the texts are single arguments that no shell and
// no option parser ever sees as anything but text. xmessage gets the text on its
// standard input, since it would take a leading "-" as an option.
struct DialogCommand {
    std::vector<std::string> argv;
    bool textOnStdin = false;
    //! Set for xmessage: it reads its input in the locale's encoding, and the texts are UTF-8.
    bool utf8Locale = false;
};

// Xaw draws other scripts than Latin only in its international mode, through a font set: one
// core font per character set of the locale (the standard X fonts have Chinese ones at 16
// pixels). The last "*" takes any font where no 16 pixel one exists.
constexpr char kXawInternational[] = "*international: true";
constexpr char kXawFontSet[] = "*fontSet: -*-*-medium-r-normal--16-*-*-*-*-*-*-*,*";

std::optional<DialogCommand> dialogCommand(const std::string& caption, const std::string& text,
                                           NoticeIcon icon) {
    const bool error = icon == NoticeIcon::Error;
    if (std::string tool = findInPath("zenity"); !tool.empty())
        return DialogCommand{
            {tool, error ? "--error" : "--info", "--no-markup", "--title", caption, "--text", text},
            false};
    if (std::string tool = findInPath("kdialog"); !tool.empty())
        return DialogCommand{{tool, "--title", caption, error ? "--error" : "--msgbox", text},
                             false};
    if (std::string tool = findInPath("xmessage"); !tool.empty())
        return DialogCommand{{tool, "-title", caption, "-center", "-buttons", "OK:0", "-xrm",
                              kXawInternational, "-xrm", kXawFontSet, "-file", "-"},
                             true,
                             true};
    return std::nullopt;
}

// The caller's environment, with LC_ALL set to the UTF-8 locale that every glibc system has
// when \p utf8Locale is set.
std::vector<std::string> childEnvironment(bool utf8Locale) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!utf8Locale || !std::string_view(*entry).starts_with("LC_ALL="))
            result.emplace_back(*entry);
    }
    if (utf8Locale)
        result.emplace_back("LC_ALL=C.UTF-8");
    return result;
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const std::string& text : texts)
        result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

void runAndWait(const DialogCommand& command, const std::string& text) {
    const std::vector<std::string> childEnv = childEnvironment(command.utf8Locale);
    std::vector<char*> argv = pointersTo(command.argv);
    std::vector<char*> envp = pointersTo(childEnv);

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        detail::markInheritedFdsCloseOnExec();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    if (command.textOnStdin)
        writeWithoutSigpipe(input[1], text);
    ::close(input[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void showNotice(const std::string& caption, const std::string& text, NoticeIcon icon) {
    writeAll(STDERR_FILENO, caption + ": " + text + "\n");

    if (detail::writeToNoticeLog(caption, text))
        return;
    if (environment("DISPLAY").empty())
        return;
    if (const auto command = dialogCommand(caption, text, icon))
        runAndWait(*command, text);
}

} // namespace kelo::platform
