/*
 * Drives the applier through ApplierFixture with unsigned lists and checks what it leaves behind:
 * installed files, the recorded version, the staging folder, the notices it shows and the launcher
 * it starts. Each test installs an old release, stages new files and a list, calls runApplier,
 * then compares the results. A few build an UpdateApplier by hand, so their callbacks can look at
 * the disk at the moment of a notice or a restart. Refused or failing updates must keep the old
 * files, the version 0,9,0,0182 and the staged list, and start nothing. Further cases cover the
 * wait for the launcher, the update lock and folder permissions.
 */
#include "ApplierFixture.h"

#include "ApplierMessages.h"
#include "LauncherWatcher.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/platform/UpdateLock.h"
#include "kelo/test/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kelo::test::readFile;

namespace kelo::applier::test {
namespace {

using Strings = std::vector<std::string>;

class UpdateApplierTest : public ApplierFixture {
protected:
    std::string launcherPath() const { return (installFolder_ / "StartKelo.exe").string(); }
    std::string installedVersion() const {
        return platform::readInstalledVersion().value_or("<none>");
    }
};

TEST_F(UpdateApplierTest, AppliesChangesAddsAndRemovalsThenRestartsTheLauncher) {
    install("KeloTalk.exe", "client 182");
    fs::permissions(installed("KeloTalk.exe"), fs::perms(0755));
    install("data/old.dat", "old data");
    install("keep.txt", "untouched");
    stage("KeloTalk.exe", "client 190");
    stage("voice/packs/new.wav", "new sound");
    stage("last.txt", "never applied");
    // last.txt, the entry just before the version line, is never applied. Removing missing.dll,
    // which is not installed, is not an error.
    stageList("+ KeloTalk.exe 10\n"
              "+ voice/packs/new.wav 9\n"
              "- data/old.dat 0\n"
              "- missing.dll 0\n"
              "+ last.txt 13\n"
              "#0,9,0,0190\n");

    EXPECT_EQ(runApplier(), 1);

    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(installationContent(), (std::vector<std::pair<std::string, std::string>>{
                                         {"KeloTalk.exe", "client 190"},
                                         {"keep.txt", "untouched"},
                                         {"voice/packs/new.wav", "new sound"},
                                     }));
    // The replaced program stays runnable.
    EXPECT_EQ(fs::status(installed("KeloTalk.exe")).permissions(), fs::perms(0755));
    // Removing data/old.dat leaves its folder behind.
    EXPECT_TRUE(fs::is_directory(installed("data")));
    EXPECT_EQ(installedVersion(), "0,9,0,0190");
    // The staging folder is gone after a successful run.
    EXPECT_FALSE(fs::exists(installed("mftapply")));
    EXPECT_EQ(started_, Strings{launcherPath()});
}

// The old files are deleted after the restart: the user does not wait for it, and the
// restarted launcher, finding the lock taken, leaves that clean-up to the applier.
TEST_F(UpdateApplierTest, RestartsTheLauncherOnceTheNewReleaseIsRecordedThenCleansUp) {
    install("KeloTalk.exe", "client 182");
    install("data/old.dat", "old data");
    stage("KeloTalk.exe", "client 190");
    stage("last.txt", "never applied");
    stageList("+ KeloTalk.exe 10\n- data/old.dat 0\n+ last.txt 13\n#0,9,0,0190\n");
    std::string versionAtRestart;
    std::string clientAtRestart;
    // Each flag starts at the value its expectation below rejects, so a restart callback that
    // never ran fails the test.
    bool lockFreeAtRestart = true;
    bool markedApplyingAtRestart = true;
    bool oldFileAsideAtRestart = false;
    // Built by hand from the fixture's own parts, so the start callback can look at the disk at
    // the moment of the restart.
    auto applier = std::make_unique<UpdateApplier>(ApplierEnvironment{
        installFolder_.string() + "/", processes_, clock_, *files_,
        [this](const std::string& text) { notices_.push_back(text); },
        [&](const std::string& path) {
            started_.push_back(path);
            versionAtRestart = installedVersion();
            clientAtRestart = readFile(installed("KeloTalk.exe"));
            // A failed tryAcquire here shows the applier still holds the lock while the launcher
            // starts.
            lockFreeAtRestart =
                platform::UpdateLock::tryAcquire(installFolder_.string() + "/").lock != nullptr;
            markedApplyingAtRestart =
                platform::UpdateLock::isApplying(installFolder_.string() + "/");
            // Any file still holding "old data" means data/old.dat was moved aside but not yet
            // deleted.
            for (const auto& [path, content] : installationContent())
                oldFileAsideAtRestart |= content == "old data";
            return true;
        },
        updatePublicKey_, (installFolder_ / executableName_).string()});

    EXPECT_EQ(applier->run(), 1);

    EXPECT_EQ(started_, Strings{launcherPath()});
    EXPECT_EQ(versionAtRestart, "0,9,0,0190");
    EXPECT_EQ(clientAtRestart, "client 190");
    EXPECT_FALSE(lockFreeAtRestart);
    // The restarted launcher must start the new client, not end as beside an applier at work.
    EXPECT_FALSE(markedApplyingAtRestart);
    EXPECT_TRUE(oldFileAsideAtRestart);
    // Then nothing of the update is left: no old file aside, no staging, no journal.
    EXPECT_EQ(installationContent(),
              (std::vector<std::pair<std::string, std::string>>{{"KeloTalk.exe", "client 190"}}));
    EXPECT_FALSE(fs::exists(installed("mftapply")));
}

TEST_F(UpdateApplierTest, OneEntryLineAppliesNothingButRecordsTheVersion) {
    install("a.txt", "old");
    stage("a.txt", "new");
    // With a single entry line, that line is the closing one that is not applied, so a.txt stays
    // old while the version is still recorded.
    stageList("+ a.txt 3\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(installedVersion(), "0,9,0,0190");
    EXPECT_FALSE(fs::exists(installed("mftapply")));
    EXPECT_EQ(started_, Strings{launcherPath()});
    EXPECT_EQ(notices_, Strings{});
}

TEST_F(UpdateApplierTest, RemovalInAMissingFolderCreatesTheFolderAndNothingElse) {
    // Removing one/two/gone.txt creates one/two even though there is nothing to remove.
    // installationContent lists files only, so its size is 0.
    stageList("- one/two/gone.txt 0\n+ mft_info.txt 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_TRUE(fs::is_directory(installed("one/two")));
    EXPECT_TRUE(fs::is_empty(installed("one/two")));
    EXPECT_EQ(installationContent().size(), 0u);
    EXPECT_EQ(notices_, Strings{});
}

TEST_F(UpdateApplierTest, PassesOverTheApplierItselfButNotAFileOfThatNameElsewhere) {
    install("mftapply.exe", "applier put in place by the launcher");
    stage("mftapply.exe", "stale staged applier");
    stage("tools/mftapply.exe", "a tool of that name");
    // Only the top-level mftapply.exe is passed over. tools/mftapply.exe is installed from staging
    // like any other file, as its content below shows.
    stageList("+ mftapply.exe 20\n+ tools/mftapply.exe 19\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(readFile(installed("mftapply.exe")), "applier put in place by the launcher");
    EXPECT_EQ(readFile(installed("tools/mftapply.exe")), "a tool of that name");
    EXPECT_EQ(notices_, Strings{});
}

TEST_F(UpdateApplierTest, ReadOnlyTargetFailsAndStaysIntact) {
    install("a.txt", "old a");
    install("locked.dll", "old locked");
    install("c.txt", "old c");
    // 0444 makes locked.dll unwritable. It is second of three, so a.txt has already been handled
    // when it fails, yet a.txt must end up old.
    fs::permissions(installed("locked.dll"), fs::perms(0444));
    stage("a.txt", "new a");
    stage("locked.dll", "new locked");
    stage("c.txt", "new c");
    stageList("+ a.txt 5\n+ locked.dll 10\n+ c.txt 5\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    // All or nothing: the file before the read-only one stays old too.
    EXPECT_EQ(notices_, Strings{kUpdateNotApplied});
    EXPECT_EQ(readFile(installed("a.txt")), "old a");
    EXPECT_EQ(readFile(installed("locked.dll")), "old locked");
    EXPECT_EQ(readFile(installed("c.txt")), "old c");
    // No replacement file is left beside the target after the rollback.
    EXPECT_FALSE(fs::exists(installed("locked.dll.mftapply-new")));
    EXPECT_EQ(installedVersion(), "0,9,0,0182");
    EXPECT_TRUE(fs::exists(staged("mft_files.txt")));
    EXPECT_EQ(started_, Strings{});
}

// Windows refuses to delete a read-only file, and a failed removal is passed over.
TEST_F(UpdateApplierTest, RemovalOfAReadOnlyFileLeavesItAndGoesOn) {
    install("locked.dll", "old locked");
    install("gone.txt", "old");
    fs::permissions(installed("locked.dll"), fs::perms(0444));
    stage("new.txt", "new");
    // The read-only removal comes first and stays; gone.txt is still removed, new.txt installed
    // and the version recorded.
    stageList("- locked.dll 0\n- gone.txt 0\n+ new.txt 3\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(installationContent(), (std::vector<std::pair<std::string, std::string>>{
                                         {"locked.dll", "old locked"},
                                         {"new.txt", "new"},
                                     }));
    EXPECT_EQ(installedVersion(), "0,9,0,0190");
    EXPECT_EQ(started_, Strings{launcherPath()});
}

// The applier knows itself by its file name; under another name it applies the update but
// starts nothing. The installation folder is its own folder either way.
TEST_F(UpdateApplierTest, ARenamedApplierAppliesButRestartsNothing) {
    // Whether a restart is expected follows the substring check below. "update.exe" and
    // "MFTAPPLY.EXE" (case differs) expect none; "mftapply.exe.bak" contains "mftapply.exe" and
    // expects one.
    for (const char* name : {"update.exe", "MFTAPPLY.EXE", "mftapply.exe.bak"}) {
        SCOPED_TRACE(name);
        executableName_ = name;
        // Recreated each round because a successful run removes the staging folder.
        fs::create_directories(installed("mftapply"));
        install("a.txt", "old");
        stage("a.txt", "new");
        stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");
        started_.clear();

        runApplier();

        EXPECT_EQ(notices_, Strings{});
        EXPECT_EQ(readFile(installed("a.txt")), "new");
        EXPECT_FALSE(fs::exists(installed("mftapply")));
        const Strings expected = std::string(name).find("mftapply.exe") != std::string::npos
                                     ? Strings{launcherPath()}
                                     : Strings{};
        EXPECT_EQ(started_, expected);
    }
}

TEST_F(UpdateApplierTest, TargetThatIsAFolderFailsAndStaysIntact) {
    install("data/inner.txt", "inner");
    // A staged file named data meets an installed folder of that name. The update fails without
    // leaving data.mftapply-new beside it.
    stage("data", "a file where a folder is installed");
    stageList("+ data 10\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(notices_, Strings{kUpdateNotApplied});
    EXPECT_EQ(readFile(installed("data/inner.txt")), "inner");
    EXPECT_FALSE(fs::exists(installed("data.mftapply-new")));
}

// Names beside a target are unique per run, so a link under an earlier run's name is never
// written through.
TEST_F(UpdateApplierTest, LeftoverBesideTheTargetIsNeverWrittenThrough) {
    const fs::path outside = area_->path() / "outside.txt";
    kelo::test::writeFile(outside, "outside");
    install("a.txt", "old");
    // A link under the plain name a.txt.mftapply-new points outside. The run writes under names of
    // its own, so outside.txt keeps its content.
    fs::create_symlink(outside, installed("a.txt.mftapply-new"));
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(readFile(installed("a.txt")), "new");
    EXPECT_EQ(readFile(outside), "outside");
}

TEST_F(UpdateApplierTest, MissingStoreKeepsTheOldFilesAndReportsTheVersion) {
    // Without the store file the version cannot be written. The applier then keeps the old files
    // rather than install a release it cannot record, and does not recreate the store.
    fs::remove(platform::installedVersionStorePath());
    install("a.txt", "old");
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    // The files follow the store: the old version stays installed and recorded.
    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(notices_, Strings{kVersionNotWritten});
    EXPECT_FALSE(fs::exists(platform::installedVersionStorePath()));
    // The staged files stay for a later try.
    EXPECT_TRUE(fs::exists(staged("a.txt")));
    EXPECT_EQ(started_, Strings{});
}

TEST_F(UpdateApplierTest, CrLfListIsReadLikeLf) {
    install("gone.txt", "old");
    stage("sub/a.txt", "new");
    // Every line ends in CR LF; the CR must not end up in a path or in the version.
    stageList("+ sub/a.txt 3\r\n- gone.txt 0\r\n+ x 0\r\n#0,9,0,0190\r\n");

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(readFile(installed("sub/a.txt")), "new");
    EXPECT_FALSE(fs::exists(installed("gone.txt")));
    EXPECT_EQ(installedVersion(), "0,9,0,0190");
}

struct FailureCase {
    const char* name;
    const char* list; //!< nullptr: no list at all
    Strings notices;
};

class ApplierFailureTest : public UpdateApplierTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Every failure shows its notices in order, applies nothing, leaves the version and the
// staging folder, and starts nothing.
TEST_P(ApplierFailureTest, ShowsTheNoticesAndChangesNothing) {
    install("a.txt", "old");
    install("gone.txt", "installed");
    stage("a.txt", "new");
    // NoList stages nothing; every other case stages its list, even an empty one.
    if (GetParam().list)
        stageList(GetParam().list);

    runApplier();

    EXPECT_EQ(notices_, GetParam().notices);
    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(readFile(installed("gone.txt")), "installed");
    EXPECT_EQ(installedVersion(), "0,9,0,0182");
    EXPECT_TRUE(fs::exists(staged("a.txt")));
    EXPECT_EQ(started_, Strings{});
}

// NoList gives only kListMissing, with no kUpdateNotApplied after it. BadEntryAfterGoodOnes shows
// the whole list is checked before the valid entries ahead of ../escape.txt are applied.
// LongAction shows that "--" is not accepted as an action.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplierFailureTest,
    ::testing::Values(
        FailureCase{"NoList", nullptr, {kListMissing}},
        FailureCase{"EmptyList", "", {kListUnreadable, kUpdateNotApplied}},
        FailureCase{
            "NoVersionLine", "+ a.txt 3\n- gone.txt 0\n+ x 0\n", {kListInvalid, kUpdateNotApplied}},
        FailureCase{"BadEntryAfterGoodOnes",
                    "+ a.txt 3\n- gone.txt 0\n+ ../escape.txt 3\n+ x 0\n#0,9,0,0190\n",
                    {kListInvalid, kUpdateNotApplied}},
        FailureCase{"LongAction",
                    "+ a.txt 3\n-- gone.txt 0\n+ x 0\n#0,9,0,0190\n",
                    {kListInvalid, kUpdateNotApplied}}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateApplierTest, FolderThatCannotBeCreatedStopsTheUpdate) {
    install("a.txt", "old");
    // blocked is a file, so the folder for blocked/b.txt cannot be created. a.txt, later in the
    // list, stays old too.
    install("blocked", "a file where a folder should be");
    stage("a.txt", "new");
    stage("blocked/b.txt", "new b");
    stageList("+ blocked/b.txt 5\n+ a.txt 3\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(notices_, (Strings{kFolderNotCreated, kUpdateNotApplied}));
    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(installedVersion(), "0,9,0,0182");
}

// Paths that lead out of the installation folder: nothing outside it changes, and nothing
// inside either, since the whole list is refused before anything is applied.
TEST_F(UpdateApplierTest, PathsLeavingTheInstallationFolderAreRefused) {
    const fs::path outside = area_->path() / "outside.txt";
    kelo::test::writeFile(outside, "outside");
    const fs::path absoluteTarget = area_->path() / "absolute.txt";
    kelo::test::writeFile(absoluteTarget, "absolute");
    install("a.txt", "old");
    stage("a.txt", "new");
    // A source for "+ ../outside.txt": the staging folder's parent is the installation folder.
    stage("../outside.txt", "overwritten");

    // Each list starts with a valid a.txt entry, which must not be applied either. Refused in
    // turn: ../, a ../ hidden behind sub/, an absolute path, a backslash separator and a drive
    // letter.
    const Strings lists = {
        "+ a.txt 3\n+ ../outside.txt 11\n+ x 0\n#0,9,0,0190\n",
        "+ a.txt 3\n- ../outside.txt 0\n+ x 0\n#0,9,0,0190\n",
        "+ a.txt 3\n- sub/../../outside.txt 0\n+ x 0\n#0,9,0,0190\n",
        "+ a.txt 3\n- " + absoluteTarget.string() + " 0\n+ x 0\n#0,9,0,0190\n",
        "+ a.txt 3\n- ..\\outside.txt 0\n+ x 0\n#0,9,0,0190\n",
        "+ a.txt 3\n- C:/outside.txt 0\n+ x 0\n#0,9,0,0190\n",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        notices_.clear();
        stageList(list);
        runApplier();
        EXPECT_EQ(notices_, (Strings{kListInvalid, kUpdateNotApplied}));
        EXPECT_EQ(readFile(outside), "outside");
        EXPECT_EQ(readFile(absoluteTarget), "absolute");
        EXPECT_EQ(readFile(installed("a.txt")), "old");
    }
    EXPECT_EQ(started_, Strings{});
}

TEST_F(UpdateApplierTest, WholePathsLongerThanTheLimitAreRefused) {
    // staging folder + "/" + path must fit in 259 characters.
    const std::size_t room = 259 - (installFolder_.string() + "/mftapply/").size();
    // Example: for an installation folder of 40 characters the prefix is 50, so room is 209. A
    // 209-character name reaches 259 exactly, and 210 is refused. tooLong is never staged; the
    // refusal is kListInvalid, from the list check.
    const std::string fits(room, 'f');
    const std::string tooLong(room + 1, 'l');
    stage(fits, "fits");

    stageList("+ " + tooLong + " 4\n+ x 0\n#0,9,0,0190\n");
    runApplier();
    EXPECT_EQ(notices_, (Strings{kListInvalid, kUpdateNotApplied}));

    notices_.clear();
    stageList("+ " + fits + " 4\n+ x 0\n#0,9,0,0190\n");
    runApplier();
    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(readFile(installed(fits)), "fits");
}

TEST(InstallationFolderTest, IsTheFolderOfTheExecutable) {
    // The folder is the executable's path up to and including its last slash. The .d case shows a
    // folder named like the file is not cut short, and a bare name gives an empty folder.
    EXPECT_EQ(UpdateApplier::installationFolderOf("/opt/kelo/mftapply.exe"), "/opt/kelo/");
    EXPECT_EQ(UpdateApplier::installationFolderOf("/opt/mftapply.exe.d/mftapply.exe"),
              "/opt/mftapply.exe.d/");
    EXPECT_EQ(UpdateApplier::installationFolderOf("mftapply.exe"), "");
}

TEST_F(UpdateApplierTest, LauncherGoneAtTheFirstCheckIsAppliedAtOnce) {
    install("a.txt", "old");
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");
    runApplier();
    // No pause at all when the fixture's process list already reports the launcher gone.
    EXPECT_EQ(clock_.pausedMs(), 0);
    EXPECT_EQ(readFile(installed("a.txt")), "new");
}

TEST_F(UpdateApplierTest, LauncherStillRunningAfterThirtySecondsEndsSilently) {
    // More checks than kLauncherChecks, so the watcher uses every one of them.
    processes_.runningChecks = 1000;
    install("a.txt", "old");
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");

    EXPECT_EQ(runApplier(), 1);

    // kLauncherChecks pauses of kLauncherCheckPauseMs each; then the applier ends with no notice
    // and changes nothing.
    EXPECT_EQ(clock_.pausedMs(), kLauncherChecks * kLauncherCheckPauseMs);
    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(installedVersion(), "0,9,0,0182");
    EXPECT_TRUE(fs::exists(staged("mft_files.txt")));
    EXPECT_EQ(started_, Strings{});
}

// The applier never gives up on an update without a word: the user would wait for it.
TEST_F(UpdateApplierTest, AnUpdateLockThatCannotBeTakenIsToldAndNothingChanges) {
    install("a.txt", "old");
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");
    const auto expectNothingChanged = [&](const std::string& why) {
        EXPECT_EQ(notices_, Strings{kUpdateNotApplied}) << why;
        EXPECT_EQ(readFile(installed("a.txt")), "old") << why;
        EXPECT_EQ(installedVersion(), "0,9,0,0182") << why;
        EXPECT_TRUE(fs::exists(staged("mft_files.txt"))) << why;
        EXPECT_EQ(started_, Strings{}) << why;
    };
    {
        // The lock is held here for the whole run, so the applier pauses kUpdateLockWaitMs in
        // total and then gives up with kUpdateNotApplied. Leaving the block releases the lock.
        const auto held = platform::UpdateLock::tryAcquire(installFolder_.string() + "/");
        ASSERT_TRUE(held.lock);
        runApplier();
        EXPECT_EQ(clock_.pausedMs(), kUpdateLockWaitMs);
        expectNothingChanged("held by another process for longer than the wait");
    }
    notices_.clear();
    // Second case: the lock file belongs to another user. Setting that up needs root; without it
    // the case is skipped.
    if (::chown(installed(platform::UpdateLock::fileName()).c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "handing the lock file to another user needs root";
    runApplier();
    expectNothingChanged("another user's lock file");
}

// Another user who may write the installation folder could have planted files the update
// would run: the applier changes nothing there and says which folder and why.
TEST_F(UpdateApplierTest, AFolderOtherUsersMayWriteIsNotChanged) {
    install("a.txt", "old");
    stage("a.txt", "new");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n");
    // perms::all is 0777, so any user may write to the installation folder.
    fs::permissions(installFolder_, fs::perms::all);
    runApplier();
    // The one notice names the installation folder.
    EXPECT_EQ(notices_, Strings{"其他用户也可以修改文件夹 " + installFolder_.string() +
                                "，因此无法在其中应用更新 ！"});
    EXPECT_EQ(readFile(installed("a.txt")), "old");
    EXPECT_EQ(installedVersion(), "0,9,0,0182");
    EXPECT_EQ(started_, Strings{});
}

// A launcher started while the applier waits for the lock or replaces files ends at once: the
// applier marks the folder from its start until the new files are in place.
TEST_F(UpdateApplierTest, MarksTheFolderAsBeingAppliedUntilTheRestart) {
    install("a.txt", "old");
    stageList("+ a.txt 3\n+ x 0\n#0,9,0,0190\n"); // a.txt is not staged: the update fails
    std::vector<bool> markedAtNotice;
    // Built by hand so the notice callback records whether the folder is marked at the moment the
    // failure is shown.
    auto applier = std::make_unique<UpdateApplier>(
        ApplierEnvironment{installFolder_.string() + "/", processes_, clock_, *files_,
                           [&](const std::string&) {
                               markedAtNotice.push_back(
                                   platform::UpdateLock::isApplying(installFolder_.string() + "/"));
                           },
                           [](const std::string&) { return true; }, updatePublicKey_,
                           (installFolder_ / executableName_).string()});
    applier->run();
    // Exactly one notice, shown while the folder was marked; after run returns the mark is gone.
    EXPECT_EQ(markedAtNotice, (std::vector<bool>{true}));
    EXPECT_FALSE(platform::UpdateLock::isApplying(installFolder_.string() + "/"));
}

} // namespace
} // namespace kelo::applier::test
