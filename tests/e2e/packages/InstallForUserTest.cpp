// kelo-install-for-user refuses a data folder that someone else could change under it, never
// writes through what stands in the way, and puts nothing in place before it is on the disk.
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;

namespace {

// Two user ids without an account: the one that runs the script and another one.
constexpr unsigned kUser = 65532;
constexpr unsigned kOtherUser = 65533;

// The script is taken from the test installation's bin folder, not from the system.
fs::path script() {
    return kelo::test::TempInstallFolder::binDir() / "kelo-install-for-user";
}

// lchown changes the owner of a symbolic link itself rather than of its target; as an ASSERT in a
// void helper, a failure ends only this helper and the test goes on.
void giveTo(const fs::path& path, unsigned user) {
    ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
}

// The link is made first and then given to \p owner, so who owns the link can differ from who owns
// its target.
void linkTo(const fs::path& target, const fs::path& link, unsigned owner) {
    fs::create_directory_symlink(target, link);
    giveTo(link, owner);
}

// A home of kUser's, a shared sticky folder as /tmp is, and the system copy, all in one area.
struct Area {
    // data is derived from home, so it is the folder the script uses when XDG_DATA_HOME is not
    // set.
    explicit Area(const fs::path& root)
        : system(root / "system"), home(root / "home"), data(home / ".local/share"),
          elsewhere(root / "elsewhere"), shared(root / "shared") {}

    fs::path system;
    fs::path home;
    fs::path data;      //!< the data folder by default
    fs::path elsewhere; //!< kUser's, outside the data folder
    fs::path shared;
    std::optional<fs::path> dataHome{}; //!< XDG_DATA_HOME, when a case sets it
};

// Everything below \p root as "path kind owner mode content", links not followed.
std::string snapshot(const fs::path& root) {
    // The before and after snapshots are compared as text, so any change in kind, owner, mode or
    // content of any entry, including a link made or removed, shows as a difference.
    std::ostringstream out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // lstat records a link as itself; an entry that cannot be examined is left out rather than
        // ending the snapshot.
        if (::lstat(entry.path().c_str(), &info) != 0)
            continue;
        out << fs::relative(entry.path(), root).string() << ' ' << (info.st_mode & S_IFMT) << ' '
            << info.st_uid << ' ' << std::oct << (info.st_mode & 07777) << std::dec;
        if (S_ISREG(info.st_mode))
            out << ' ' << kelo::test::readFile(entry.path());
        out << '\n';
    }
    return out.str();
}

class InstallForUser : public testing::Test {
protected:
    void SetUp() override {
        // lchown to other users and setpriv's change of user both need root, so the test is
        // skipped otherwise.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the script runs as user id " << kUser
                         << " and folders are given to user id " << kOtherUser;
        // Opens the test folder to everyone's search so that kUser, running the script, can reach
        // the folders below it.
        fs::permissions(folder_.path(), fs::perms(0755));
        kelo::test::writeFile(area_.system / "StartKelo.exe", "launcher");
        kelo::test::writeFile(area_.system / "lib/libQt6Core.so.6.4.2", "qt");
        // A relative link inside the system copy; the install test checks that the copy keeps it
        // as a link with the same target.
        fs::create_symlink("libQt6Core.so.6.4.2", area_.system / "lib/libQt6Core.so.6");
        fs::create_directories(area_.data);
        fs::create_directories(area_.elsewhere);
        // home, .local, the data folder and elsewhere become kUser's; the system copy and the
        // shared folder stay root's.
        for (const fs::path& path :
             {area_.home, area_.home / ".local", area_.data, area_.elsewhere})
            giveTo(path, kUser);
        fs::create_directory(area_.shared);
        // World-writable with the sticky bit, as /tmp is, so any user may add entries to it.
        fs::permissions(area_.shared, fs::perms(01777));
    }

    // Runs the script as kUser.
    ChildProcess::Result run() const {
        kelo::test::ChildProcessOptions options;
        // setpriv switches to kUser's user and group ids and drops every supplementary group, so
        // the script gets no access through root's groups.
        options.arguments = {"--reuid=" + std::to_string(kUser),
                             "--regid=" + std::to_string(kUser),
                             "--clear-groups",
                             script().string(),
                             "--from",
                             area_.system.string()};
        options.environment = {{"HOME", area_.home.string()}};
        // Without a dataHome the variable is removed from the environment, so the script takes the
        // default folder below HOME, which is area_.data.
        if (area_.dataHome)
            options.environment["XDG_DATA_HOME"] = area_.dataHome->string();
        else
            options.unsetVariables = {"XDG_DATA_HOME"};
        return ChildProcess::run("setpriv", options, 30000);
    }

    // Declared before area_ so that it exists when area_ is built from its path.
    kelo::test::TempFolder folder_{"kelo-install-for-user"};
    Area area_{folder_.path()};
};

// name becomes the instance's test name, prepare changes the area before the run, and told must
// appear in the script's standard error.
struct Refusal {
    const char* name;
    std::function<void(Area&)> prepare;
    const char* told; //!< part of the reason on standard error
};

class InstallForUserRefusal : public InstallForUser, public testing::WithParamInterface<Refusal> {};

TEST_P(InstallForUserRefusal, RefusesAndWritesNothing) {
    GetParam().prepare(area_);
    // Taken after prepare, so a refusal must leave the case's own setup exactly as it was.
    const std::string before = snapshot(folder_.path());

    const auto result = run();

    EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
    EXPECT_NE(result.standardError.find(GetParam().told), std::string::npos)
        << result.standardError;
    EXPECT_EQ(snapshot(folder_.path()), before);
}

// The name generator gives each case its Refusal::name, e.g.
// Folders/InstallForUserRefusal.RefusesAndWritesNothing/TargetIsALink.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstallForUserRefusal,
    testing::Values(
        Refusal{"TargetIsALink", [](Area& a) { linkTo(a.elsewhere, a.data / "kelo", kUser); },
                "kelo is a symbolic link"},
        Refusal{"DataFolderIsALinkToAnotherUsersFolder",
                [](Area& a) {
                    // The data folder is removed and replaced by a link of kUser's to elsewhere,
                    // which now belongs to kOtherUser.
                    fs::remove(a.data);
                    giveTo(a.elsewhere, kOtherUser);
                    linkTo(a.elsewhere, a.data, kUser);
                },
                "belongs to another user"},
        Refusal{"FolderAboveWritableByOthers",
                [](Area& a) { fs::permissions(a.home / ".local", fs::perms(0777)); },
                "may be changed by other users"},
        Refusal{"FolderAboveWritableByItsGroup",
                [](Area& a) { fs::permissions(a.home / ".local", fs::perms(0770)); },
                ".local may be changed by other users"},
        Refusal{"FolderOfAnotherUser", [](Area& a) { giveTo(a.home / ".local", kOtherUser); },
                "belongs to another user"},
        Refusal{"SomethingElseInTheWay",
                [](Area& a) {
                    // writeFile makes the kelo folder as root, so it is then given to kUser; it
                    // holds notes.txt but no StartKelo.exe.
                    kelo::test::writeFile(a.data / "kelo/notes.txt", "mine");
                    giveTo(a.data / "kelo", kUser);
                },
                "holds no Kelo installation"},
        // In a shared folder the other user's installation was taken for the user's own, and
        // the user's menu entry then started the other user's program.
        Refusal{"SharedDataFolderHoldingAnotherUsersInstallation",
                [](Area& a) {
                    // XDG_DATA_HOME points at the sticky shared folder, where a kelo folder of
                    // kOtherUser's already holds a StartKelo.exe.
                    kelo::test::writeFile(a.shared / "kelo/StartKelo.exe", "another's program");
                    giveTo(a.shared / "kelo", kOtherUser);
                    a.dataHome = a.shared;
                },
                "shared: other users may add entries in it"},
        Refusal{"InstallationOfAnotherUser",
                [](Area& a) {
                    // Only the kelo folder is given to kOtherUser; the file inside it stays
                    // root's.
                    kelo::test::writeFile(a.data / "kelo/StartKelo.exe", "another's program");
                    giveTo(a.data / "kelo", kOtherUser);
                },
                "kelo belongs to another user"},
        Refusal{"InstallationWritableByItsGroup",
                [](Area& a) {
                    kelo::test::writeFile(a.data / "kelo/StartKelo.exe", "launcher");
                    giveTo(a.data / "kelo", kUser);
                    fs::permissions(a.data / "kelo", fs::perms(0770));
                },
                "kelo may be changed by other users"},
        // The link leads to the user's own folder, but its owner may swap it at any time.
        Refusal{"PathThroughAnotherUsersLink",
                [](Area& a) {
                    // A link named local in the shared folder, owned by kOtherUser, leads to
                    // kUser's own .local; the data home is reached through it.
                    linkTo(a.home / ".local", a.shared / "local", kOtherUser);
                    a.dataHome = a.shared / "local/share";
                },
                "local is a link of another user"},
        Refusal{"ApplicationsFolderIsALink",
                [](Area& a) { linkTo(a.elsewhere, a.data / "applications", kUser); },
                "applications is a symbolic link"},
        Refusal{"ApplicationsFolderWritableByItsGroup",
                [](Area& a) {
                    fs::create_directory(a.data / "applications");
                    giveTo(a.data / "applications", kUser);
                    fs::permissions(a.data / "applications", fs::perms(0770));
                },
                "applications may be changed by other users"},
        Refusal{"ApplicationsFolderOfAnotherUser",
                [](Area& a) {
                    fs::create_directory(a.data / "applications");
                    giveTo(a.data / "applications", kOtherUser);
                },
                "applications belongs to another user"},
        Refusal{"MenuEntryOfAnotherUser",
                [](Area& a) {
                    kelo::test::writeFile(a.data / "applications/kelo.desktop", "[Desktop Entry]");
                    giveTo(a.data / "applications", kUser);
                    giveTo(a.data / "applications/kelo.desktop", kOtherUser);
                },
                "kelo.desktop belongs to another user"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link of the user's own (or root's) in the path is followed: only another user's is refused.
// What the script makes is the user's alone, also where the umask lets the group write, so
// that a second run keeps the copy.
TEST_F(InstallForUser, InstallsThroughTheUsersOwnLinkAndKeepsTheCopyPrivate) {
    // The data folder is removed so the script must make it again, reached through a link of
    // kUser's in the shared folder that leads to home/.local.
    fs::remove(area_.data);
    linkTo(area_.home / ".local", area_.shared / "mine", kUser);
    area_.dataHome = area_.shared / "mine/share";
    // umask is inherited by the child, so 002 would let the group write whatever the script makes
    // unless it sets modes itself; it is process-wide, hence restored right after both runs.
    const mode_t saved = ::umask(002);
    const auto first = run();
    const auto second = run();
    ::umask(saved);

    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    EXPECT_EQ(kelo::test::readFile(area_.data / "kelo/StartKelo.exe"), "launcher");
    EXPECT_EQ(fs::read_symlink(area_.data / "kelo/lib/libQt6Core.so.6"), "libQt6Core.so.6.4.2");
    // The empty entry stands for the data folder itself, which the script made again; stat follows
    // links, so each entry is checked where it really lies.
    for (const char* made : {"", "kelo", "kelo/lib", "kelo/StartKelo.exe", "applications",
                             "applications/kelo.desktop"}) {
        struct stat info {};
        ASSERT_EQ(::stat((area_.data / made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, kUser) << made;
        EXPECT_EQ(info.st_mode & 022, 0u) << made << " may be changed by the group";
    }
    EXPECT_EQ(second.exitCode, 0) << second.standardError;
    // The second run must find the first run's copy acceptable and leave it untouched.
    EXPECT_NE(second.standardOutput.find("left as it is"), std::string::npos)
        << second.standardOutput;
}

// What strace saw, in order: "flush PATH" and "rename FROM > TO", the data folder written as
// DATA and the random part of a temporary name as T.
std::vector<std::string> flushesAndRenames(const std::string& trace, const fs::path& data) {
    // With strace -y each file descriptor is shown as number<path>, so only successful fsync calls
    // are kept, each with the path it flushed.
    static const std::regex flush(R"(fsync\(\d+<([^>]*)>\) = 0)");
    static const std::regex quoted("\"([^\"]*)\"");
    // Replaces the six random characters after .kelo-install or .kelo.desktop; e.g.
    // ".kelo-install.Ab12Cd/lib" becomes ".kelo-install.T/lib".
    static const std::regex temporary(R"((\.kelo-install|\.kelo\.desktop)\.[A-Za-z0-9]{6})");
    const auto shown = [&](std::string path) {
        if (path.starts_with(data.string()))
            path = "DATA" + path.substr(data.string().size());
        return std::regex_replace(path, temporary, "$1.T");
    };
    std::vector<std::string> events;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, flush)) {
            events.push_back("flush " + shown(match[1]));
        } else if (line.find("rename") != std::string::npos && line.ends_with("= 0")) {
            std::vector<std::string> paths;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted);
                 it != std::sregex_iterator(); ++it)
                paths.push_back(shown((*it)[1]));
            if (paths.size() == 2)
                events.push_back("rename " + paths[0] + " > " + paths[1]);
        }
    }
    return events;
}

bool straceWorks() {
    kelo::test::ChildProcessOptions options;
    options.arguments = {"-o", "/dev/null", "true"};
    try {
        // A non-zero exit or a std::runtime_error thrown while starting strace both count as
        // unusable, so the test is skipped instead of failing.
        return ChildProcess::run("strace", options, 30000).exitCode == 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// A rename that reaches the disk before the bytes it names leaves empty files after a power
// cut: the copy and the menu entry are flushed before their renames, their folders after.
TEST(InstallForUserFlush, FlushesTheCopyAndTheEntryBeforeTheirRenames) {
    if (!straceWorks())
        GTEST_SKIP() << "strace is missing or cannot trace here: the flushes cannot be seen";
    kelo::test::TempFolder area;
    const fs::path system = area.path() / "system";
    kelo::test::writeFile(system / "StartKelo.exe", "launcher");
    kelo::test::writeFile(system / "lib/libQt6Core.so.6.4.2", "qt");
    // canonical, so that the DATA prefix matches the resolved paths strace prints for file
    // descriptors even when the temporary folder lies below a link.
    const fs::path data = fs::canonical(area.path()) / "home/.local/share";
    fs::create_directories(data);
    const fs::path trace = area.path() / "trace";

    kelo::test::ChildProcessOptions options;
    // -f follows the script's child processes, -y annotates descriptors with their paths, and -e
    // limits the trace to flushes and renames; the output goes to the trace file.
    options.arguments = {"-f",
                         "-y",
                         "-o",
                         trace.string(),
                         "-e",
                         "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2",
                         script().string(),
                         "--from",
                         system.string()};
    options.environment = {{"HOME", (area.path() / "home").string()}};
    options.unsetVariables = {"XDG_DATA_HOME"};
    const auto result = ChildProcess::run("strace", options, 60000);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::vector<std::string> events = flushesAndRenames(kelo::test::readFile(trace), data);
    // Gives the index of the first matching event from \p from on, or events.size() when none
    // matches, so EXPECT_LT against size means the event was found.
    const auto at = [&](const std::string& event, std::size_t from = 0) {
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i] == event)
                return i;
        }
        return events.size();
    };
    const std::size_t copyRenamed = at("rename DATA/.kelo-install.T > DATA/kelo");
    const std::size_t entryRenamed =
        at("rename DATA/applications/.kelo.desktop.T > DATA/applications/kelo.desktop");
    ASSERT_LT(copyRenamed, events.size()) << testing::PrintToString(events);
    ASSERT_LT(entryRenamed, events.size()) << testing::PrintToString(events);
    // The temporary copy, its file, its lib folder and the library inside must each be flushed
    // before the copy is renamed into place.
    for (const char* flushed :
         {"DATA/.kelo-install.T", "DATA/.kelo-install.T/StartKelo.exe", "DATA/.kelo-install.T/lib",
          "DATA/.kelo-install.T/lib/libQt6Core.so.6.4.2"})
        EXPECT_LT(at("flush " + std::string(flushed)), copyRenamed)
            << flushed << " not flushed before the rename: " << testing::PrintToString(events);
    // Searching from the rename on: the data folder itself must be flushed after the rename, so
    // the new name reaches the disk.
    EXPECT_LT(at("flush DATA", copyRenamed), events.size()) << testing::PrintToString(events);
    // Likewise for the menu entry: the temporary file is flushed before its rename and the
    // applications folder after it.
    EXPECT_LT(at("flush DATA/applications/.kelo.desktop.T"), entryRenamed)
        << testing::PrintToString(events);
    EXPECT_LT(at("flush DATA/applications", entryRenamed), events.size())
        << testing::PrintToString(events);
}

} // namespace
