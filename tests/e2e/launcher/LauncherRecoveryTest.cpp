#include "ApplierDoubles.h"
#include "StubVersion.h"
#include "UpdateApplier.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::waitUntil;
using kelo::test::writeFile;

namespace {

constexpr char kOld[] = "0,9,0,0182";
constexpr char kNew[] = "0,9,0,0190";

struct FileState {
    std::string content;
    fs::perms mode;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;

// Passes every file operation on and kills the process when one matches: an applier that
// dies (power cut, kill) at a chosen point of the real transaction.
class KillingFileOperations : public kelo::platform::FileOperations {
public:
    using Match = std::function<bool(const std::string& operation, const std::string& path)>;
    explicit KillingFileOperations(Match match) : match_(std::move(match)) {}

    bool writeNewFile(const std::string& path, const std::string& content) override {
        return step("writeNewFile", path) && real().writeNewFile(path, content);
    }
    bool rename(const std::string& from, const std::string& to) override {
        return step("rename", to) && real().rename(from, to);
    }
    bool deleteFile(const std::string& path) override {
        return step("deleteFile", path) && real().deleteFile(path);
    }
    bool deleteTree(const std::string& path) override {
        return step("deleteTree", path) && real().deleteTree(path);
    }
    bool flushFile(const std::string& path) override {
        return step("flushFile", path) && real().flushFile(path);
    }
    bool flushFolder(const std::string& path) override {
        return step("flushFolder", path) && real().flushFolder(path);
    }
    bool flushFileSystem(const std::string& path) override {
        return step("flushFileSystem", path) && real().flushFileSystem(path);
    }
    bool copyPermissions(const std::string& from, const std::string& to) override {
        return step("copyPermissions", to) && real().copyPermissions(from, to);
    }
    bool allowRunning(const std::string& path) override {
        return step("allowRunning", path) && real().allowRunning(path);
    }
    bool writeInstalledVersion(const std::string& version) override {
        return step("writeInstalledVersion", version) && real().writeInstalledVersion(version);
    }
    bool writeUpdateSequence(std::uint64_t sequence) override {
        return step("writeUpdateSequence", std::to_string(sequence)) &&
               real().writeUpdateSequence(sequence);
    }

private:
    static kelo::platform::FileOperations& real() {
        return kelo::platform::FileOperations::system();
    }
    bool step(const std::string& operation, const std::string& path) {
        if (match_(operation, path))
            std::raise(SIGKILL);
        return true;
    }

    Match match_;
};

// An installation of the old release with the update to the new one staged, an applier
// killed in the middle of applying it, then the real launcher started there. The server
// names the version it is asked about as the latest, so the version check only shows which
// version the launcher read.
class LauncherRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"StartKelo.exe", "KeloTalk.exe"})
            ASSERT_TRUE(kelo::test::TempInstallFolder::programBuilt(program)) << program;
        const fs::path bin = kelo::test::TempInstallFolder::binDir();
        install_.setDisplay(display_.display());
        install_.copyProgram("StartKelo.exe");
        install_.copyProgram("KeloTalk.exe");
        installWithMode("lib/voice.so", "voice 182", 0640);
        installWithMode("data/old.dat", "old data", 0644);
        installWithMode("keep.txt", "untouched", 0644);
        writeFile(install_.configHome() / "Orvent/Kelo.conf",
                  std::string("[version]\ncurrent_version=\"") + kOld + "\"\n");
        oldRelease_ = installation();

        // Downloads arrive without the right to run them.
        fs::create_directories(staged(""));
        ASSERT_EQ(kelo::client_stub::copyWithProductVersion((bin / "KeloTalk.exe").string(),
                                                            staged("KeloTalk.exe").string(), kNew),
                  "");
        writeFile(staged("lib/voice.so"), "voice 190");
        writeFile(staged("voice/new.wav"), "new sound");
        writeFile(staged("last.txt"), "x");
        for (const char* file : {"KeloTalk.exe", "lib/voice.so", "voice/new.wav"})
            fs::permissions(staged(file), fs::perms(0644));
        const auto newClientSize = fs::file_size(staged("KeloTalk.exe"));
        writeFile(staged("mft_files.txt"), "+ KeloTalk.exe " + std::to_string(newClientSize) +
                                               "\n+ lib/voice.so 9\n- data/old.dat 0\n"
                                               "+ voice/new.wav 9\n+ last.txt 1\n#" +
                                               kNew + "\n");

        newRelease_ = oldRelease_;
        newRelease_["KeloTalk.exe"] = {readFile(staged("KeloTalk.exe")), fs::perms(0755)};
        newRelease_["lib/voice.so"] = {"voice 190", fs::perms(0640)};
        newRelease_["voice/new.wav"] = {"new sound", fs::perms(0644)};
        newRelease_.erase("data/old.dat");
    }

    void installWithMode(const std::string& relative, const std::string& content, int mode) {
        install_.writeFile(relative, content);
        fs::permissions(install_.file(relative), fs::perms(mode));
    }

    fs::path staged(const std::string& relative) const {
        return install_.file(fs::path("mftapply") / relative);
    }

    // Runs the applier's whole update in a child process that is killed at the first file
    // operation \p match accepts.
    void killApplierAt(const KillingFileOperations::Match& match) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The applier records the version in the store the launcher reads.
            ::setenv("XDG_CONFIG_HOME", install_.configHome().c_str(), 1);
            KillingFileOperations files(match);
            kelo::applier::test::ScriptedProcessList processes;
            kelo::applier::test::InstantClock clock;
            kelo::applier::UpdateApplier applier({
                install_.path().string() + "/",
                processes,
                clock,
                files,
                [](const std::string&) {},
                [](const std::string&) { return true; },
                {},
                install_.file("mftapply.exe").string(),
            });
            applier.run();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the applier was not stopped where the test meant";
        ASSERT_TRUE(fs::exists(install_.file("mftapply.journal")));
    }

    // Starts the launcher against a server that offers no update and waits until it has
    // started the client. \return the version the launcher asked the server about.
    std::string runLauncher() {
        const std::string base =
            "http://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")) +
            "/OlineUpDate/$arg_ver";
        kelo::test::NginxServer server(kelo::test::NginxOptions{
            .root = install_.home(),
            .port = kelo::test::builtInPort("KELO_UPDATE_HOST"),
            // Whatever version is asked about is the latest: the client is started at once.
            .serverConfig = "location = /auto_update_new.php { default_type text/plain; "
                            "return 200 \"$arg_ver#" +
                            base + "/mft_files.txt#" + base + "/repos/\"; }",
        });
        kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"),
                                          install_.processOptions());
        EXPECT_EQ(launcher.waitForExit(30000), 0) << launcher.standardError();
        // The client creates its start record before it writes the line into it.
        EXPECT_TRUE(waitUntil(
            [&] {
                return fs::exists(install_.file("KeloTalk.starts")) &&
                       readFile(install_.file("KeloTalk.starts")).ends_with('\n');
            },
            30000));
        install_.killPrograms();
        // nginx logs a request after its answer has gone out.
        server.waitForRequests(1, 10000);
        const auto requests = server.requests();
        if (requests.empty())
            return "<no request>";
        const std::string prefix = "/auto_update_new.php?action=auto&ver=";
        return requests.front().uri.starts_with(prefix) ? requests.front().uri.substr(prefix.size())
                                                        : requests.front().uri;
    }

    // Every file outside the staging folder but the update lock and the client's start record.
    Tree installation() const {
        Tree tree;
        for (auto it = fs::recursive_directory_iterator(install_.path());
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative =
                it->path().lexically_relative(install_.path()).generic_string();
            if (relative == "mftapply" || relative == "mftapply.lock" ||
                relative == "KeloTalk.starts") {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory())
                tree[relative] = {readFile(it->path()), it->symlink_status().permissions()};
        }
        return tree;
    }

    std::string recordedVersion() const {
        const std::string store = readFile(install_.configHome() / "Orvent/Kelo.conf");
        const auto start = store.find("current_version=\"");
        if (start == std::string::npos)
            return store;
        const auto from = start + 17;
        return store.substr(from, store.find('"', from) - from);
    }

    // The journal, its drafts and the files moved beside their targets, anywhere below.
    std::string leftTemporaries() const {
        std::string left;
        for (const auto& entry : fs::recursive_directory_iterator(install_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find("mftapply-new") != std::string::npos ||
                name.find("mftapply-old") != std::string::npos ||
                name.starts_with("mftapply.journal"))
                left += " " + entry.path().lexically_relative(install_.path()).string();
        }
        return left;
    }

    std::string startedClientVersion() const {
        const std::string starts = readFile(install_.file("KeloTalk.starts"));
        const auto tab = starts.find('\t');
        return starts.substr(tab + 1, starts.find('\t', tab + 1) - tab - 1);
    }

    kelo::test::XvfbDisplay display_;
    kelo::test::TempInstallFolder install_;
    Tree oldRelease_;
    Tree newRelease_;
};

// Killed before the commit point, when the old client has made room and the new one is not
// yet in its place: no client at all is installed until the launcher rolls back.
TEST_F(LauncherRecoveryTest, AnUncommittedUpdateIsRolledBackBeforeTheVersionCheck) {
    const std::string client = install_.file("KeloTalk.exe").string();
    killApplierAt([&](const std::string& operation, const std::string& path) {
        return operation == "rename" && path == client;
    });
    ASSERT_FALSE(fs::exists(client));

    EXPECT_EQ(runLauncher(), kOld);

    EXPECT_EQ(installation(), oldRelease_);
    EXPECT_EQ(recordedVersion(), kOld);
    EXPECT_EQ(startedClientVersion(), kOld);
    EXPECT_EQ(leftTemporaries(), "");
    // The update stays staged whole, so it can be applied again.
    EXPECT_EQ(readFile(staged("lib/voice.so")), "voice 190");
    EXPECT_EQ(readFile(staged("KeloTalk.exe")), newRelease_.at("KeloTalk.exe").content);
}

// Killed after the commit point, before the version was recorded: the files are new, the
// store still names the old version until the launcher rolls forward.
TEST_F(LauncherRecoveryTest, ACommittedUpdateIsRolledForwardBeforeTheVersionCheck) {
    killApplierAt([](const std::string& operation, const std::string&) {
        return operation == "writeInstalledVersion";
    });
    ASSERT_EQ(recordedVersion(), kOld);

    EXPECT_EQ(runLauncher(), kNew);

    EXPECT_EQ(installation(), newRelease_);
    EXPECT_EQ(recordedVersion(), kNew);
    EXPECT_EQ(startedClientVersion(), kNew);
    EXPECT_EQ(leftTemporaries(), "");
    EXPECT_TRUE(!fs::exists(staged("")) || fs::is_empty(staged("")));
}

// A launcher killed between moving the old applier aside and the new one into its place at
// "确 定" left no applier: the next launcher puts the old one back before anything else.
TEST_F(LauncherRecoveryTest, AnApplierLeftAsideWithNoneInPlaceIsPutBack) {
    install_.writeFile("mftapply.exe.mftapply-old", "old applier");

    EXPECT_EQ(runLauncher(), kOld);

    EXPECT_EQ(readFile(install_.file("mftapply.exe")), "old applier");
    EXPECT_FALSE(fs::exists(install_.file("mftapply.exe.mftapply-old")));
}

// A journal the launcher cannot act on (not whole, or naming a file outside the installation),
// or an update lock another user planted beside an unfinished update: the user is told in the
// launcher's window, no update is asked for and no client is started over files that may be
// half updated.
TEST_F(LauncherRecoveryTest, AnUnfinishedUpdateThatCannotBeEndedIsToldAndNothingElseHappens) {
    const bool root = ::geteuid() == 0;
    for (const std::string how : {"a journal cut short", "another user's update lock"}) {
        if (how == "another user's update lock" && !root)
            continue;
        if (how == "a journal cut short") {
            writeFile(install_.file("mftapply.journal"), "kelo-update-journal 1\nstate prepared\n");
        } else {
            killApplierAt([](const std::string& operation, const std::string&) {
                return operation == "writeInstalledVersion";
            });
            ASSERT_EQ(::chown(install_.file("mftapply.lock").c_str(), 65534, 65534), 0);
        }
        const Tree before = installation();
        kelo::test::NginxServer server(kelo::test::NginxOptions{
            .root = install_.home(), .port = kelo::test::builtInPort("KELO_UPDATE_HOST")});
        kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"),
                                          install_.processOptions());
        const auto dialog = display_.findWindow("Kelo 启动程序", 20000);
        ASSERT_TRUE(dialog) << how << launcher.standardError();
        EXPECT_FALSE(launcher.waitForExit(500)) << how;
        display_.pressKey(*dialog, "Escape");
        EXPECT_EQ(launcher.waitForExit(10000), 0) << how;
        EXPECT_TRUE(server.requests().empty()) << how;
        EXPECT_FALSE(fs::exists(install_.file("KeloTalk.starts"))) << how;
        EXPECT_EQ(installation(), before) << how;
        fs::remove(install_.file("mftapply.journal"));
        fs::remove(install_.file("mftapply.lock"));
    }
}

} // namespace
