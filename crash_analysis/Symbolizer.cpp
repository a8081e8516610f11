/*
 * Names addresses by running llvm-symbolizer as a child process with every address on its command
 * line, collecting its output through a pipe and splitting it into one SourceName per address. Any
 * failure yields empty names rather than an error.
 */
#include "Symbolizer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelo::crash_analysis {

namespace {

// The answer for 40 addresses is a few KiB; more is not an answer.
constexpr std::size_t maxAnswerBytes = 1024 * 1024;

// Input and error go to /dev/null, output to the pipe. The parent closes its write end right after
// spawning so read sees end of file once the child exits. A failed pipe or spawn, a read error, an
// answer over maxAnswerBytes, or an abnormal or nonzero exit all give an empty string.
std::string runSymbolizer(std::vector<std::string> arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers reference the strings in arguments, which lives until the function returns.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string answer;
    if (spawned == 0) {
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || answer.size() + static_cast<std::size_t>(n) > maxAnswerBytes) {
                answer.clear();
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    if (spawned == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            answer.clear();
    }
    return answer;
}

// "file:line:column" with "??" for unknown parts.
void readLocation(const std::string& text, SourceName& name) {
    const auto column = text.rfind(':');
    const auto line = column == std::string::npos ? column : text.rfind(':', column - 1);
    if (line == std::string::npos)
        return;
    const std::string file = text.substr(0, line);
    if (file != "??")
        name.file = file;
    name.line = static_cast<unsigned>(std::strtoul(text.c_str() + line + 1, nullptr, 10));
}

} // namespace

std::vector<SourceName> symbolize(const std::string& objectFile,
                                  const std::vector<std::uint64_t>& addresses) {
    // names is sized first, so the result always has one entry per address, and no child is run
    // for an empty list.
    std::vector<SourceName> names(addresses.size());
    if (addresses.empty())
        return names;
    std::vector<std::string> arguments = {"llvm-symbolizer", "--obj=" + objectFile, "--demangle",
                                          "--functions=linkage", "--no-inlines"};
    for (const std::uint64_t address : addresses) {
        // 24 chars fit "0x", 16 hex digits and the terminator.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        arguments.emplace_back(text);
    }
    // One block per address: the function, its location, a blank line.
    std::istringstream answer(runSymbolizer(std::move(arguments)));
    std::string function;
    std::string location;
    for (SourceName& name : names) {
        // A short answer stops parsing, leaving the remaining names empty.
        if (!std::getline(answer, function) || !std::getline(answer, location))
            break;
        if (function != "??")
            name.function = function;
        readLocation(location, name);
        std::string blank;
        std::getline(answer, blank);
    }
    return names;
}

} // namespace kelo::crash_analysis
