#include "StubVersion.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/Ports.h"
#include "kelo/test/PublishedReleaseSite.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/TestCertificates.h"
#include "kelo/test/WaitUntil.h"
#include "kelo/test/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::waitUntil;
using kelo::test::writeFile;

namespace {

using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>; // relative path → content

constexpr char kOld[] = "0,9,0,0182";
constexpr char kNew[] = "0,9,0,0190";
constexpr char kAddedProgram[] = "tools/KeloTalkTool.exe";
constexpr char kNotApplied[] = "无法应用更新，请重新启动更新 ！";

Files filesBelow(const fs::path& root, const std::set<std::string>& leaveOut = {}) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).generic_string();
        if (entry.is_regular_file() && !leaveOut.contains(path))
            files[path] = readFile(entry.path());
    }
    return files;
}

// Every file's rights below \p root.
std::map<std::string, fs::perms> modesBelow(const fs::path& root,
                                            const std::set<std::string>& leaveOut = {}) {
    std::map<std::string, fs::perms> modes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).generic_string();
        if (entry.is_regular_file() && !leaveOut.contains(path))
            modes[path] = entry.symlink_status().permissions();
    }
    return modes;
}

std::size_t countEndingIn(const std::vector<std::string>& paths, const std::string& end) {
    return static_cast<std::size_t>(std::count_if(
        paths.begin(), paths.end(), [&](const std::string& path) { return path.ends_with(end); }));
}

// The applier and the restarted launcher and client are detached from the test, so they
// are found by the folder they run from.
// The applier waits for every launcher on the machine, so one started by another test
// delays it (at most ten checks 3 s apart) or makes it give up.
std::string otherLaunchers(const fs::path& installFolder) {
    std::string found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe.filename() == "StartKelo.exe" &&
            !exe.string().starts_with(installFolder.string() + "/"))
            found.append(" ").append(exe.string());
    }
    return found.empty() ? " none" : found;
}

// How the release travels: signed by the build tree's test key for the launcher and applier
// built with it, and over https with a certificate of a test authority.
struct Road {
    const char* name = "Plain";
    bool signedRelease = false;
    bool https = false;
};

// The signed programs, the https launcher in a folder of its own.
fs::path signedBinDir(bool https) {
    const char* folder = std::getenv("KELO_SIGNED_BIN_DIR");
    return fs::path(folder ? folder : "").concat(https ? "-https" : "");
}

class UpdateRoadTest : public ::testing::Test {
protected:
    virtual Road road() const { return {}; }

    //! \return the built program \p name of this road.
    fs::path program(const std::string& name) const {
        const Road r = road();
        if (r.signedRelease && name == "StartKelo.exe")
            return signedBinDir(r.https) / name;
        if (r.signedRelease && name == "mftapply.exe")
            return signedBinDir(false) / name;
        return kelo::test::TempInstallFolder::binDir() / name;
    }

    void SetUp() override {
        for (const char* name : {"StartKelo.exe", "mftapply.exe", "KeloTalk.exe"})
            ASSERT_TRUE(fs::exists(program(name))) << program(name);
        makeReleases();
        // The installation as shipped, with the launcher's store from its earlier runs.
        fs::copy(releases_.path() / "old", install_.path(), fs::copy_options::recursive);
        writeFile(install_.configHome() / "Orvent/Kelo.conf",
                  std::string("[version]\ncurrent_version=\"") + kOld + "\"\n");
        publish();
        kelo::test::NginxOptions site =
            kelo::test::publishedReleaseSite(served(), kelo::test::builtInPort("KELO_UPDATE_HOST"));
        if (road().https) {
            site.tlsCertificate = certificates_.serverCertificate();
            site.tlsKey = certificates_.serverKey();
        }
        server_ = std::make_unique<kelo::test::NginxServer>(site);
        install_.setDisplay(display_.display());
    }

    void TearDown() override {
        // Before the display goes, which the members' order would end first.
        install_.killPrograms();
    }

    fs::path served() const { return releases_.path() / "served"; }
    fs::path noticeLog() const { return releases_.path() / "notices.log"; }
    std::string notices() const {
        return fs::exists(noticeLog()) ? readFile(noticeLog()) : std::string();
    }

    void makeReleases() {
        const fs::path bin = kelo::test::TempInstallFolder::binDir();
        const fs::path old = releases_.path() / "old";
        const fs::path next = releases_.path() / "new";
        for (const fs::path& release : {old, next}) {
            fs::create_directories(release);
            fs::copy_file(program("StartKelo.exe"), release / "StartKelo.exe");
            fs::copy_file(program("mftapply.exe"), release / "mftapply.exe");
            writeFile(release / "keep.txt", "the same in both releases");
        }
        fs::copy_file(bin / "KeloTalk.exe", old / "KeloTalk.exe");
        writeFile(old / "data/old.dat", "data of 0182");
        writeFile(old / "gone.txt", "only in 0182");

        ASSERT_EQ(kelo::client_stub::copyWithProductVersion((bin / "KeloTalk.exe").string(),
                                                            (next / "KeloTalk.exe").string(), kNew),
                  "");
        // A new applier: another build of it, still runnable.
        writeFile(next / "mftapply.exe",
                  readFile(program("mftapply.exe")) + std::string("\0applier of 0190", 16));
        writeFile(next / "data/old.dat", "data of 0190, longer");
        writeFile(next / "voice/packs/new.wav", std::string("RIFF\0\0\0\0WAVE", 12));
        // A program the update adds: arrives as a download without the right to run it.
        fs::create_directories(next / "tools");
        ASSERT_EQ(kelo::client_stub::copyWithProductVersion((bin / "KeloTalk.exe").string(),
                                                            (next / kAddedProgram).string(), kNew),
                  "");
        fs::permissions(next / kAddedProgram, fs::perms(0755));
        for (const fs::path& release : {old, next}) {
            for (const char* program : {"StartKelo.exe", "mftapply.exe", "KeloTalk.exe"})
                fs::permissions(release / program, fs::perms(0755));
        }
        writeFile(releases_.path() / "notes.txt", "0190：修复了若干问题。\n");
    }

    void publish() {
        std::vector<std::string> arguments = {
            "--old",
            (releases_.path() / "old").string(),
            "--new",
            (releases_.path() / "new").string(),
            "--notes",
            (releases_.path() / "notes.txt").string(),
            "--version",
            kNew,
            "--base-url",
            std::string(road().https ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(kelo::test::builtInPort("KELO_UPDATE_HOST")),
            "--out",
            served().string()};
        for (const fs::path& release : releasesBetween_) {
            arguments.push_back("--old");
            arguments.push_back(release.string());
        }
        if (road().signedRelease) {
            arguments.push_back("--sign-key");
            arguments.push_back(std::getenv("KELO_TEST_UPDATE_PRIVATE_KEY"));
        }
        const auto result =
            kelo::test::ChildProcess::run(kelo::test::TempInstallFolder::binDir() / "kelo_publish",
                                          {.arguments = arguments}, 30000);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    kelo::test::ChildProcessOptions launcherOptions() const {
        kelo::test::ChildProcessOptions options = install_.processOptions();
        // The applier's notices go to a file instead of a window.
        options.environment["KELO_NOTICE_LOG"] = noticeLog().string();
        if (road().https)
            options.environment["SSL_CERT_FILE"] = certificates_.caCertificate().string();
        return options;
    }

    // \return every file the new release changes, which the update stages.
    Files changedFiles() const {
        Files changed = filesBelow(releases_.path() / "new");
        for (const auto& [path, content] : filesBelow(releases_.path() / "old")) {
            if (const auto same = changed.find(path);
                same != changed.end() && same->second == content)
                changed.erase(same);
        }
        return changed;
    }

    // Starts the launcher, accepts the update, waits until every file is staged and presses
    // "确 定". \return the time of the press.
    // \p folder is the installation the launcher runs from.
    Clock::time_point acceptAndConfirm(kelo::test::ChildProcess& launcher, fs::path folder = {}) {
        if (folder.empty())
            folder = install_.path();
        const auto question = display_.findWindow("提示", 30000);
        EXPECT_TRUE(question) << "no update question";
        if (!question)
            return Clock::now();
        display_.pressKey(*question, "Return");

        // The dialog offers "确 定" as the last file is staged whole.
        const Files changed = changedFiles();
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::ranges::all_of(changed, [&](const auto& file) {
                    const fs::path staged = folder / "mftapply" / file.first;
                    return fs::exists(staged) && readFile(staged) == file.second;
                });
            },
            60000))
            << "the update was not staged";
        // The old applier stays in place until "确 定".
        EXPECT_EQ(readFile(folder / "mftapply.exe"),
                  readFile(releases_.path() / "old/mftapply.exe"));
        const auto dialog = display_.findWindow("Kelo 启动程序", 10000);
        EXPECT_TRUE(dialog) << "no update dialog";
        const auto pressed = Clock::now();
        if (dialog)
            display_.pressKey(*dialog, "Return");
        EXPECT_EQ(launcher.waitForExit(20000), 0);
        return pressed;
    }

    //! \return whether the client stand-in of \p folder (the installation when empty) has been
    //! started at \p version.
    bool clientStarted(const char* version, const fs::path& folder = {}) const {
        const fs::path starts = (folder.empty() ? install_.path() : folder) / "KeloTalk.starts";
        return fs::exists(starts) &&
               readFile(starts).find(std::string("\t") + version + "\t") != std::string::npos;
    }

    kelo::test::TestCertificates certificates_;
    kelo::test::TempFolder releases_{"kelo-road"};
    //! Releases published between the installed one and the new one, each a base of its own.
    std::vector<fs::path> releasesBetween_;
    kelo::test::TempInstallFolder install_;
    kelo::test::XvfbDisplay display_;
    std::unique_ptr<kelo::test::NginxServer> server_;
};

class UpdateRoadOfEveryKind : public UpdateRoadTest, public ::testing::WithParamInterface<Road> {
protected:
    Road road() const override { return GetParam(); }
};

TEST_P(UpdateRoadOfEveryKind, UpdateEndsWithTheNewClientRunning) {
    kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"), launcherOptions());
    const auto pressed = acceptAndConfirm(launcher);

    // The applier restarts the launcher, which finds the versions equal and starts the client.
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew); }, 60000))
        << "the new client was not started; notices: " << notices()
        << "; launchers of other installations:" << otherLaunchers(install_.path());
    const auto seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    std::cout << "From \"确 定\" to the restarted client: " << seconds << " s\n";
    RecordProperty("road_seconds", std::to_string(seconds));

    EXPECT_EQ(notices(), "");
    // The applier deleted the staging folder; the restarted launcher makes it anew, empty.
    EXPECT_TRUE(!fs::exists(install_.file("mftapply")) || fs::is_empty(install_.file("mftapply")));
    const std::string store = readFile(install_.configHome() / "Orvent/Kelo.conf");
    EXPECT_NE(store.find(kNew), std::string::npos);
    // A signed release's sequence number is recorded beside the version.
    EXPECT_EQ(store.find("update_sequence=1") != std::string::npos, road().signedRelease) << store;
    // The client's own start record and the update lock's file are the files the road adds.
    EXPECT_EQ(filesBelow(install_.path(), {"KeloTalk.starts", "mftapply.lock"}),
              filesBelow(releases_.path() / "new"));
    EXPECT_EQ(fs::status(install_.file("KeloTalk.exe")).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The restarted launcher showed nothing: it started the client and ended.
    EXPECT_TRUE(display_.waitForNoWindow("Kelo 启动程序", 5000));
}

// A double click twice: two launchers at once. The one that takes the update lock asks and
// updates; the other finds it taken and starts the installed client as when no update is
// offered, downloading nothing.
TEST_F(UpdateRoadTest, TwoLaunchersAtOnceUpdateOnceAndTheInstallationEndsAllNew) {
    kelo::test::ChildProcess first(install_.file("StartKelo.exe"), launcherOptions());
    kelo::test::ChildProcess second(install_.file("StartKelo.exe"), launcherOptions());

    ASSERT_TRUE(waitUntil([&] { return clientStarted(kOld); }, 30000))
        << "neither launcher started the installed client; " << first.standardError()
        << second.standardError();
    // The launcher that started it ends next; the bound is for a launcher that never does.
    ASSERT_TRUE(waitUntil([&] { return !first.isRunning() || !second.isRunning(); }, 60000));
    kelo::test::ChildProcess& updating = first.isRunning() ? first : second;
    kelo::test::ChildProcess& other = first.isRunning() ? second : first;
    EXPECT_EQ(other.waitForExit(0), 0) << other.standardError();
    ASSERT_TRUE(updating.isRunning()) << "no launcher is left to update";

    // The user closes the client the other launcher started before confirming the update, so
    // the restarted launcher does not find it running.
    for (const auto& program : install_.runningPrograms()) {
        if (program.name == "KeloTalk.exe")
            ::kill(program.pid, SIGKILL);
    }
    ASSERT_TRUE(install_.waitForNoProgram("KeloTalk.exe", 10000));

    acceptAndConfirm(updating);
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew); }, 60000))
        << "the new client was not started; notices: " << notices()
        << "; launchers of other installations:" << otherLaunchers(install_.path());

    EXPECT_EQ(notices(), "");
    EXPECT_NE(readFile(install_.configHome() / "Orvent/Kelo.conf").find(kNew), std::string::npos);
    const std::set<std::string> roadFiles = {"KeloTalk.starts", "mftapply.lock"};
    EXPECT_EQ(filesBelow(install_.path(), roadFiles), filesBelow(releases_.path() / "new"));
    EXPECT_EQ(modesBelow(install_.path(), roadFiles), modesBelow(releases_.path() / "new"));
    const std::vector<std::string> paths = server_->requestedPaths();
    EXPECT_EQ(countEndingIn(paths, "/mft_files.txt"), 1u) << "more than one launcher downloaded";

    // The program the update added runs.
    install_.killPrograms();
    const auto added = kelo::test::ChildProcess::run(
        install_.file(kAddedProgram),
        install_.processOptions({"--headless", "--exit-after-ms", "0"}), 20000);
    EXPECT_EQ(added.exitCode, 0) << added.standardError;
    EXPECT_NE(install_.readFile("tools/KeloTalk.starts").find(std::string("\t") + kNew + "\t"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roads, UpdateRoadOfEveryKind,
                         ::testing::Values(Road{"Plain", false, false}, Road{"Signed", true, false},
                                           Road{"SignedOverHttps", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateRoadTest, FileThatCannotBeReplacedLeavesEveryFileWholeAndTheUpdateOffered) {
    fs::permissions(install_.file("data/old.dat"), fs::perms(0444));
    const Files before = filesBelow(releases_.path() / "old");
    const Files after = filesBelow(releases_.path() / "new");

    {
        kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"), launcherOptions());
        acceptAndConfirm(launcher);
    }
    ASSERT_TRUE(waitUntil([&] { return notices().find(kNotApplied) != std::string::npos; }, 60000));
    EXPECT_EQ(notices(), std::string("Kelo\t") + kNotApplied + "\n");
    ASSERT_TRUE(waitUntil([&] { return install_.runningPrograms().empty(); }, 10000));

    // Every file is the old one or the new one, never missing from both or partial, and
    // nothing else is left beside them.
    const Files now = filesBelow(install_.path(), {"mftapply.lock"});
    for (const auto& [path, content] : now) {
        if (path.starts_with("mftapply/"))
            continue;
        EXPECT_TRUE((before.contains(path) && before.at(path) == content) ||
                    (after.contains(path) && after.at(path) == content))
            << path;
    }
    for (const auto& [path, content] : before) {
        if (after.contains(path)) {
            EXPECT_TRUE(now.contains(path)) << path << " is missing";
        }
    }
    EXPECT_EQ(now.at("data/old.dat"), before.at("data/old.dat"));
    EXPECT_NE(readFile(install_.configHome() / "Orvent/Kelo.conf").find(kOld), std::string::npos);
    EXPECT_TRUE(fs::exists(install_.file("mftapply/mft_files.txt")));
    EXPECT_FALSE(fs::exists(install_.file("KeloTalk.starts")));

    // The next launch asks again.
    const auto requestsBefore = server_->requests().size();
    kelo::test::ChildProcess again(install_.file("StartKelo.exe"), launcherOptions());
    EXPECT_TRUE(display_.findWindow("提示", 30000)) << "the update was not offered again";
    const auto requests = server_->requests();
    ASSERT_GT(requests.size(), requestsBefore);
    EXPECT_EQ(requests[requestsBefore].uri,
              std::string("/auto_update_new.php?action=auto&ver=") + kOld);
    EXPECT_EQ(requests[requestsBefore].status, 200);
}

// The signed launcher program itself checks what it downloads: a file changed on the server
// ends the download visibly, with one line naming it, before anything is moved into place.
class SignedRoadTest : public UpdateRoadTest {
protected:
    Road road() const override { return {"Signed", true, false}; }
};

TEST_F(SignedRoadTest, AFileChangedOnTheServerIsRefusedByTheLauncher) {
    const fs::path served = this->served() / "OlineUpDate" / kNew / "repos/KeloTalk.exe";
    std::string client = readFile(served);
    client[client.size() / 2] = static_cast<char>(client[client.size() / 2] ^ 0x01);
    writeFile(served, client);
    // Without its patch and compressed form the launcher fetches the whole file.
    fs::remove_all(this->served() / "OlineUpDate" / kNew / "patches");
    fs::remove_all(this->served() / "OlineUpDate" / kNew / "packed");
    const Files before = filesBelow(install_.path());

    kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"), launcherOptions());
    const auto question = display_.findWindow("提示", 30000);
    ASSERT_TRUE(question) << "no update question";
    display_.pressKey(*question, "Return");
    const std::string refusal =
        "Kelo update refused: the file KeloTalk.exe is not the one the list signs\n";
    ASSERT_TRUE(waitUntil(
        [&] { return launcher.standardError().find(refusal) != std::string::npos; }, 60000))
        << launcher.standardError();

    const std::string errors = launcher.standardError();
    EXPECT_EQ(errors.find("Kelo update refused"), errors.rfind("Kelo update refused")) << errors;
    EXPECT_TRUE(launcher.isRunning()) << "the dialog with the failure stays until it is closed";
    EXPECT_TRUE(display_.findWindow("Kelo 启动程序", 5000));
    Files installed = filesBelow(install_.path(), {"mftapply.lock"});
    std::erase_if(installed, [](const auto& file) { return file.first.starts_with("mftapply/"); });
    EXPECT_TRUE(installed == before) << "an installed file changed";
    EXPECT_FALSE(fs::exists(install_.file("mftapply/KeloTalk.exe")));
    for (const auto& program : install_.runningPrograms())
        EXPECT_EQ(program.name, "StartKelo.exe");
}

// A client two releases behind: 0,9,0,0185 came out after the installed 0,9,0,0182, and both
// are bases of the newest release. The launcher gets the list for its own base, the client's
// patch against its own installed client, and ends at the newest release.
class TwoReleasesBehindTest : public SignedRoadTest {
protected:
    void SetUp() override {
        const fs::path between = releases_.path() / "between";
        for (const char* name : {"StartKelo.exe", "mftapply.exe"}) {
            fs::create_directories(between);
            fs::copy_file(program(name), between / name);
            fs::permissions(between / name, fs::perms(0755));
        }
        writeFile(between / "keep.txt", "the same in both releases");
        writeFile(between / "data/old.dat", "data of 0185");
        ASSERT_EQ(kelo::client_stub::copyWithProductVersion(
                      (kelo::test::TempInstallFolder::binDir() / "KeloTalk.exe").string(),
                      (between / "KeloTalk.exe").string(), kBetween),
                  "");
        releasesBetween_.push_back(between);
        SignedRoadTest::SetUp();
    }

    static constexpr char kBetween[] = "0,9,0,0185";
};

TEST_F(TwoReleasesBehindTest, GetsTheListForItsBaseAndEndsAtTheNewestRelease) {
    kelo::test::ChildProcess launcher(install_.file("StartKelo.exe"), launcherOptions());
    acceptAndConfirm(launcher);

    ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew); }, 60000))
        << "the new client was not started; notices: " << notices()
        << "; launchers of other installations:" << otherLaunchers(install_.path());
    EXPECT_EQ(notices(), "");
    EXPECT_EQ(filesBelow(install_.path(), {"KeloTalk.starts", "mftapply.lock"}),
              filesBelow(releases_.path() / "new"));
    const std::vector<std::string> requested = server_->requestedPaths();
    EXPECT_EQ(countEndingIn(requested, std::string("/mft_files.txt?base=") + kOld), 1u);
    EXPECT_EQ(countEndingIn(requested, std::string("/mft_files.txt?base=") + kBetween), 0u);
    const std::string installedClient =
        kelo::test::sha256Hex(readFile(releases_.path() / "old/KeloTalk.exe"));
    EXPECT_EQ(countEndingIn(requested, "/patches/" + installedClient + "/KeloTalk.exe"), 1u);
}

// A system-wide installation (a package's folder, root's) started by an ordinary user: the
// update cannot be written, so none is offered. The client starts at once, and the user
// learns once per version that the package manager brings it.
class SystemCopyTest : public UpdateRoadTest {
protected:
    Road road() const override { return {"Signed", true, false}; }

    static constexpr unsigned kUser = 65534; // nobody

    void SetUp() override {
        UpdateRoadTest::SetUp();
        ASSERT_EQ(::geteuid(), 0u) << "needs root to start the launcher as another user";
        const fs::path area = install_.path().parent_path();
        for (const fs::path& folder : {area, releases_.path()})
            fs::permissions(folder, fs::perms(0755));
        for (const fs::path& folder :
             {install_.home(), install_.configHome(), install_.runtimeDir(), area / "tmp"}) {
            giveToUser(folder);
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                giveToUser(entry.path());
        }
        // The files the user writes outside their own folders: the notice log, and the start
        // record the client stand-in keeps beside itself.
        for (const fs::path& file : {noticeLog(), install_.file("KeloTalk.starts")}) {
            writeFile(file, "");
            giveToUser(file);
        }
    }

    static void giveToUser(const fs::path& path) {
        ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0) << path;
    }

    // \p program (the installed launcher when empty), run as the ordinary user from its folder.
    kelo::test::ChildProcessOptions asUser(fs::path program = {},
                                           std::vector<std::string> arguments = {}) const {
        if (program.empty())
            program = install_.file("StartKelo.exe");
        kelo::test::ChildProcessOptions options = launcherOptions();
        options.workingFolder = program.parent_path();
        options.arguments = {"--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                             "--clear-groups", "--", program.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        return options;
    }
    kelo::test::ChildProcess startAsUser(fs::path program = {}) const {
        return kelo::test::ChildProcess("setpriv", asUser(std::move(program)));
    }
};

TEST_F(SystemCopyTest, StartsTheClientAndTellsOncePerVersionThatThePackageManagerUpdates) {
    const Files before = filesBelow(install_.path(), {"KeloTalk.starts"});
    const std::string told =
        std::string("Kelo\tKelo ") + kNew +
        " 已经发布。此 Kelo "
        "安装在您无权修改的文件夹中，新版本将由安装它的管理员或系统的软件包管理器带来。\n";
    const fs::path starts = install_.file("KeloTalk.starts");
    const auto clientStarts = [&] {
        const std::string record = readFile(starts);
        std::size_t count = 0;
        for (std::size_t at = record.find(std::string("\t") + kOld + "\t"); at != std::string::npos;
             at = record.find(std::string("\t") + kOld + "\t", at + 1))
            ++count;
        return count;
    };

    for (std::size_t run = 1; run <= 2; ++run) {
        auto launcher = startAsUser();
        ASSERT_TRUE(waitUntil([&] { return clientStarts() == run; }, 30000))
            << "run " << run << ": the installed client was not started; "
            << launcher.standardError();
        EXPECT_EQ(launcher.waitForExit(20000), 0) << launcher.standardError();
        EXPECT_EQ(launcher.standardError().find("Kelo update refused"), std::string::npos)
            << launcher.standardError();
        // Told on the first run only; nothing was offered or downloaded.
        EXPECT_EQ(notices(), told) << "run " << run;
        EXPECT_FALSE(display_.findWindow("提示", 0)) << "an update was offered";
        install_.killPrograms();
        ASSERT_TRUE(install_.waitForNoProgram("KeloTalk.exe", 10000));
    }
    EXPECT_EQ(countEndingIn(server_->requestedPaths(), "/mft_files.txt"), 0u);
    EXPECT_EQ(filesBelow(install_.path(), {"KeloTalk.starts"}), before);
}

// The package manager upgrades the system copy: the copy's launcher asks with the version of its
// own client, never with one the user's store holds, which the store does not get.
TEST_F(SystemCopyTest, AnUpgradedSystemCopyAsksWithItsOwnClientsVersionAndRecordsNone) {
    const fs::path store = install_.configHome() / "Orvent/Kelo.conf";
    writeFile(store, "");
    const std::string askedWithNew = std::string("?action=auto&ver=") + kNew;
    auto first = startAsUser();
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kOld); }, 30000)) << first.standardError();
    EXPECT_EQ(first.waitForExit(20000), 0) << first.standardError();
    install_.killPrograms();
    ASSERT_TRUE(install_.waitForNoProgram("KeloTalk.exe", 10000));
    EXPECT_EQ(readFile(store).find("current_version"), std::string::npos) << readFile(store);

    fs::copy(releases_.path() / "new", install_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto upgraded = startAsUser();
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew); }, 30000))
        << "the upgraded client was not started; " << upgraded.standardError();
    EXPECT_EQ(upgraded.waitForExit(20000), 0) << upgraded.standardError();
    EXPECT_EQ(countEndingIn(server_->requestedPaths(), askedWithNew), 1u);
    EXPECT_EQ(readFile(store).find("current_version"), std::string::npos) << readFile(store);
    EXPECT_FALSE(display_.findWindow("提示", 0)) << "an update was offered";
}

// The road the package offers an ordinary user who wants updates: kelo-install-for-user
// copies the system copy below the user's data folder, and that copy updates itself through
// the whole road. A second run leaves the updated copy as it is.
class PerUserCopyTest : public SystemCopyTest {
protected:
    void TearDown() override {
        killProgramsBelow(perUser());
        SystemCopyTest::TearDown();
    }

    fs::path perUser() const { return install_.home() / ".local/share/kelo"; }

    kelo::test::ChildProcess::Result installForUser() const {
        // A copy the user can read, as the package's /usr/bin one.
        const fs::path script = releases_.path() / "kelo-install-for-user";
        if (!fs::exists(script))
            fs::copy_file(kelo::test::TempInstallFolder::binDir() / "kelo-install-for-user",
                          script);
        kelo::test::ChildProcessOptions options =
            asUser(script, {"--from", install_.path().string()});
        options.unsetVariables = {"XDG_DATA_HOME"};
        return kelo::test::ChildProcess::run("setpriv", options, 30000);
    }

    // Ends the copy's programs, its client among them: one client runs at a time.
    static void endProgramsBelow(const fs::path& folder) {
        killProgramsBelow(folder);
        EXPECT_TRUE(waitUntil([&] { return !runsBelow(folder); }, 10000)) << folder;
    }

    static bool runsBelow(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
            if (!ec && exe.string().starts_with(folder.string() + "/"))
                return true;
        }
        return false;
    }

    // The detached programs of the copy, which the installation folder's cleaning misses.
    static void killProgramsBelow(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
            const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (!ec && pid > 0 && exe.string().starts_with(folder.string() + "/"))
                ::kill(pid, SIGKILL);
        }
    }
};

TEST_F(PerUserCopyTest, CopyOfTheSystemInstallationUpdatesItselfAndASecondRunKeepsIt) {
    const Files system = filesBelow(install_.path(), {"KeloTalk.starts"});
    const auto installed = installForUser();
    ASSERT_EQ(installed.exitCode, 0) << installed.standardError;
    EXPECT_NE(installed.standardOutput.find("Kelo is installed for you in " + perUser().string()),
              std::string::npos)
        << installed.standardOutput;
    EXPECT_EQ(filesBelow(perUser(), {"KeloTalk.starts"}), system);
    struct stat copy {};
    ASSERT_EQ(::stat(perUser().c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, kUser);
    const std::string entry = readFile(install_.home() / ".local/share/applications/kelo.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + (perUser() / "StartKelo.exe").string() + "\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" + perUser().string() + "\n"), std::string::npos) << entry;

    auto launcher = startAsUser(perUser() / "StartKelo.exe");
    acceptAndConfirm(launcher, perUser());
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew, perUser()); }, 60000))
        << "the new client was not started; notices: " << notices();
    EXPECT_EQ(notices(), "");
    EXPECT_EQ(filesBelow(perUser(), {"KeloTalk.starts", "mftapply.lock"}),
              filesBelow(releases_.path() / "new"));
    EXPECT_NE(readFile(install_.configHome() / "Orvent/Kelo.conf").find(kNew), std::string::npos);
    EXPECT_EQ(filesBelow(install_.path(), {"KeloTalk.starts"}), system);

    // Run again, the system copy is older than the user's now: nothing is replaced.
    const auto again = installForUser();
    EXPECT_EQ(again.exitCode, 0) << again.standardError;
    EXPECT_NE(again.standardOutput.find("left as it is"), std::string::npos)
        << again.standardOutput;
    EXPECT_EQ(filesBelow(perUser(), {"KeloTalk.starts", "mftapply.lock"}),
              filesBelow(releases_.path() / "new"));

    // The system copy is still at its own version, which the user's store no longer names:
    // the user learns that the new one is out, and its own client starts.
    endProgramsBelow(perUser());
    auto systemCopy = startAsUser();
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kOld); }, 30000))
        << systemCopy.standardError();
    EXPECT_EQ(systemCopy.waitForExit(20000), 0) << systemCopy.standardError();
    EXPECT_EQ(notices(), std::string("Kelo\tKelo ") + kNew +
                             " 已经发布。此 Kelo 安装在您无权修改的文件夹中，新版本将由安装它的"
                             "管理员或系统的软件包管理器带来。\n");
}

// Both copies after the package manager upgraded the system copy: a per-user copy made from it
// starts at the upgraded version, and neither asks for an update it already has.
TEST_F(PerUserCopyTest, ACopyMadeAfterAnUpgradeStartsAtTheUpgradedVersion) {
    writeFile(install_.configHome() / "Orvent/Kelo.conf", "");
    auto first = startAsUser();
    ASSERT_TRUE(waitUntil([&] { return clientStarted(kOld); }, 30000)) << first.standardError();
    EXPECT_EQ(first.waitForExit(20000), 0) << first.standardError();
    install_.killPrograms();
    ASSERT_TRUE(install_.waitForNoProgram("KeloTalk.exe", 10000));
    fs::copy(releases_.path() / "new", install_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    const auto installed = installForUser();
    ASSERT_EQ(installed.exitCode, 0) << installed.standardError;
    for (const fs::path& copy : {perUser(), install_.path()}) {
        auto launcher = startAsUser(copy / "StartKelo.exe");
        ASSERT_TRUE(waitUntil([&] { return clientStarted(kNew, copy); }, 30000))
            << copy << ": the upgraded client was not started; " << launcher.standardError();
        EXPECT_EQ(launcher.waitForExit(20000), 0) << launcher.standardError();
        EXPECT_FALSE(display_.findWindow("提示", 0)) << copy << ": an update was offered";
        endProgramsBelow(copy);
    }
    const std::vector<std::string> requested = server_->requestedPaths();
    EXPECT_EQ(countEndingIn(requested, std::string("&ver=") + kNew), 2u);
    EXPECT_EQ(std::ranges::count_if(requested,
                                    [](const std::string& path) {
                                        return path.find("/mft_files.txt") != std::string::npos;
                                    }),
              0);
}

} // namespace
