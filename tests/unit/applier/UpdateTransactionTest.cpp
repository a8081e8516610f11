#include "ApplierFixture.h"
#include "ApplierMessages.h"
#include "RecordingFileOperations.h"
#include "TransactionRecovery.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kelo::applier::test {
namespace {

using Strings = std::vector<std::string>;

constexpr char kElf[] = "\x7f"
                        "ELF new program";

struct FileState {
    std::string content;
    fs::perms mode;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;

// An old release and the update to the new one: a program replaced, a library replaced with
// its own rights, data removed, a sound and a program added in new folders.
class UpdateTransactionTest : public ApplierFixture {
protected:
    void SetUp() override {
        ApplierFixture::SetUp();
        setUpRelease();
    }

    void setUpRelease() {
        fs::remove_all(installFolder_);
        fs::create_directories(installFolder_ / "mftapply");
        kelo::test::writeFile(platform::installedVersionStorePath(),
                              "[version]\ncurrent_version=\"0,9,0,0182\"\n");
        installWithMode("KeloTalk.exe", "client 182", 0755);
        installWithMode("lib/voice.so", "voice 182", 0640);
        installWithMode("data/old.dat", "old data", 0644);
        installWithMode("keep.txt", "untouched", 0644);
        stage("KeloTalk.exe", "client 190");
        stage("lib/voice.so", "voice 190");
        stage("voice/new.wav", "new sound");
        stage("tools/helper", kElf);
        stageList("+ KeloTalk.exe 10\n+ lib/voice.so 9\n- data/old.dat 0\n+ voice/new.wav 9\n"
                  "+ tools/helper 16\n+ last.txt 1\n#0,9,0,0190\n");
        // Downloads arrive without the right to run them.
        for (const char* file : {"KeloTalk.exe", "lib/voice.so", "voice/new.wav", "tools/helper"})
            fs::permissions(staged(file), fs::perms(0644));
    }

    void installWithMode(const std::string& relative, const std::string& content, int mode) {
        install(relative, content);
        fs::permissions(installed(relative), fs::perms(mode));
    }

    static Tree oldRelease() {
        return {{"KeloTalk.exe", {"client 182", fs::perms(0755)}},
                {"lib/voice.so", {"voice 182", fs::perms(0640)}},
                {"data/old.dat", {"old data", fs::perms(0644)}},
                {"keep.txt", {"untouched", fs::perms(0644)}}};
    }

    static Tree newRelease() {
        return {{"KeloTalk.exe", {"client 190", fs::perms(0755)}},
                {"lib/voice.so", {"voice 190", fs::perms(0640)}},
                {"keep.txt", {"untouched", fs::perms(0644)}},
                {"voice/new.wav", {"new sound", fs::perms(0644)}},
                {"tools/helper", {kElf, fs::perms(0755)}}};
    }

    // Every file of the installation outside the staging folder but the update lock.
    Tree installation() const {
        Tree tree;
        for (auto it = fs::recursive_directory_iterator(installFolder_);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), installFolder_).generic_string();
            if (relative == "mftapply" || relative == "mftapply.lock") {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory())
                tree[relative] = {kelo::test::readFile(it->path()),
                                  it->symlink_status().permissions()};
        }
        return tree;
    }

    // The installation is the old release with the old version recorded and the update still
    // staged whole, or the new one with the new version recorded and no staging folder; no
    // journal and no file beside a target are left.
    void expectOldOrNew(const std::string& when) {
        SCOPED_TRACE(when);
        const Tree tree = installation();
        const std::string version = platform::readInstalledVersion().value_or("<none>");
        if (version == "0,9,0,0182") {
            EXPECT_EQ(tree, oldRelease());
            EXPECT_EQ(kelo::test::readFile(staged("voice/new.wav")), "new sound");
            EXPECT_EQ(kelo::test::readFile(staged("tools/helper")), kElf);
            EXPECT_EQ(kelo::test::readFile(staged("KeloTalk.exe")), "client 190");
        } else {
            EXPECT_EQ(version, "0,9,0,0190");
            EXPECT_EQ(tree, newRelease());
            EXPECT_FALSE(fs::exists(installed("mftapply")));
        }
    }

    std::string base() const { return installFolder_.string() + "/"; }
};

TEST_F(UpdateTransactionTest, AppliesTheWholeUpdateAndMakesNewProgramsRunnable) {
    runApplier();
    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(installation(), newRelease());
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
}

// Each new file is on disk before it takes the target's name, each name before the journal
// says "committed", and that before the version is recorded; cleaning up comes last.
TEST_F(UpdateTransactionTest, FlushesAndRenamesInTheOrderThatSurvivesAPowerCut) {
    setUpRelease();
    stageList("+ KeloTalk.exe 10\n+ last.txt 1\n#0,9,0,0190\n");
    RecordingFileOperations recording(base());
    files_ = &recording;

    runApplier();

    EXPECT_EQ(recording.operations,
              (Strings{
                  "writeNewFile mftapply.journal-T",
                  "flushFile mftapply.journal-T",
                  "rename mftapply.journal-T > mftapply.journal",
                  "flushFolder ",
                  "rename mftapply/KeloTalk.exe > KeloTalk.exe.mftapply-new-T",
                  "copyPermissions KeloTalk.exe > KeloTalk.exe.mftapply-new-T",
                  "flushFileSystem ",
                  "rename KeloTalk.exe > KeloTalk.exe.mftapply-old-T",
                  "rename KeloTalk.exe.mftapply-new-T > KeloTalk.exe",
                  "flushFileSystem ",
                  "writeNewFile mftapply.journal-T",
                  "flushFile mftapply.journal-T",
                  "rename mftapply.journal-T > mftapply.journal",
                  "flushFolder ",
                  "writeInstalledVersion 0,9,0,0190",
                  "deleteFile KeloTalk.exe.mftapply-old-T",
                  "deleteTree mftapply/",
                  "deleteFile mftapply.journal",
              }));
}

// The k-th operation fails, for every k; the restarted launcher then runs the recovery. A
// rolled-back update applies whole when it is started again.
TEST_F(UpdateTransactionTest, AnyFailedOperationLeavesTheOldOrTheNewRelease) {
    RecordingFileOperations counting(base());
    files_ = &counting;
    runApplier();
    const int operations = static_cast<int>(counting.operations.size());
    ASSERT_GT(operations, 20);

    for (int k = 1; k <= operations; ++k) {
        setUpRelease();
        notices_.clear();
        RecordingFileOperations failing(base());
        failing.failAt = k;
        files_ = &failing;
        runApplier();
        const std::string when =
            "operation " + std::to_string(k) + ": " + failing.operations[k - 1];
        EXPECT_TRUE(
            installation::recoverUnfinishedUpdate(platform::FileOperations::system(), base()))
            << when;
        expectOldOrNew(when);

        if (platform::readInstalledVersion() == "0,9,0,0182") {
            EXPECT_FALSE(notices_.empty()) << when;
            files_ = &platform::FileOperations::system();
            runApplier();
            EXPECT_EQ(installation(), newRelease()) << when;
        }
    }
}

// The applier is killed at the k-th operation, for every k; then the launcher's recovery or
// the applier started again ends the update.
TEST_F(UpdateTransactionTest, AKillAtAnyOperationIsRecoveredToTheOldOrTheNewRelease) {
    RecordingFileOperations counting(base());
    files_ = &counting;
    runApplier();
    const int operations = static_cast<int>(counting.operations.size());

    for (int k = 1; k <= operations; ++k) {
        setUpRelease();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingFileOperations killing(base());
            killing.killAt = k;
            files_ = &killing;
            runApplier();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string when = "kill at operation " + std::to_string(k);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;

        files_ = &platform::FileOperations::system();
        if (k % 2 == 0) {
            EXPECT_TRUE(
                installation::recoverUnfinishedUpdate(platform::FileOperations::system(), base()))
                << when;
            expectOldOrNew(when + ", launcher's recovery");
        } else {
            notices_.clear();
            runApplier();
            // Rolled forward, the staging folder is gone: nothing to apply any more.
            if (!notices_.empty()) {
                EXPECT_EQ(notices_, Strings{kListMissing}) << when;
            }
            expectOldOrNew(when + ", applier started again");
        }
    }
}

TEST_F(UpdateTransactionTest, AMissingStagedFileFailsTheUpdate) {
    fs::remove(staged("voice/new.wav"));
    runApplier();
    EXPECT_EQ(notices_, Strings{kUpdateNotApplied});
    EXPECT_EQ(installation(), oldRelease());
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0182");
}

TEST_F(UpdateTransactionTest, AProgramTheUpdateAddsRunsAfterIt) {
    stage("tools/hello", "#!/bin/sh\necho hello from 0190\n");
    fs::permissions(staged("tools/hello"), fs::perms(0644));
    stageList("+ tools/hello 30\n+ last.txt 1\n#0,9,0,0190\n");

    runApplier();

    const std::string command = "'" + installed("tools/hello").string() + "' > '" +
                                (area_->path() / "out.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(kelo::test::readFile(area_->path() / "out.txt"), "hello from 0190\n");
}

// A path listed twice ends as its last entry says, as when the entries were applied in turn.
TEST_F(UpdateTransactionTest, APathListedTwiceEndsAsItsLastEntrySays) {
    stageList("+ keep.txt 3\n- keep.txt 0\n- KeloTalk.exe 0\n+ KeloTalk.exe 10\n+ last.txt 1\n"
              "#0,9,0,0190\n");
    stage("keep.txt", "new");

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    EXPECT_FALSE(fs::exists(installed("keep.txt")));
    EXPECT_EQ(kelo::test::readFile(installed("KeloTalk.exe")), "client 190");
}

} // namespace
} // namespace kelo::applier::test
