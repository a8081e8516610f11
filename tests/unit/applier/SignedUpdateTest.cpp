/*
 * Runs the applier through ApplierFixture against a release whose staged list is signed. A
 * correctly signed release must install and record its sequence. Every spoiled list, manifest,
 * staged file or journal must leave the installed files, the recorded version and the recorded
 * sequence as they were. Some tests put in RecordingFileOperations subclasses or a clock that
 * change the staging folder during the run, so the change lands after a check and before the step
 * that check guards. The recovery tests call recoverUnfinishedUpdate directly on the journal that
 * a killed or failing run leaves. The Attack table drives one parameterised test: each row spoils
 * the fixture before runApplier.
 */
#include "ApplierFixture.h"

#include "ApplierMessages.h"
#include "RecordingFileOperations.h"
#include "TransactionRecovery.h"
#include "UpdateJournal.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kelo::test::signedFile;
using kelo::test::SigningKeys;
using kelo::update_format::SignedListInfo;

namespace kelo::applier::test {
namespace {

using Strings = std::vector<std::string>;
using Content = std::vector<std::pair<std::string, std::string>>;

// Changes KeloTalk.exe (10 bytes, "client 190"), adds voice/new.wav (9 bytes) and removes old.dat.
// The closing mft_info.txt entry is never staged and never shows up among the installed files in
// these tests.
constexpr char kList[] = "+ KeloTalk.exe 10\n"
                         "+ voice/new.wav 9\n"
                         "- old.dat 0\n"
                         "+ mft_info.txt 0\n"
                         "#0,9,0,0190\n";

// An installation at 0,9,0,0182 (sequence 4 recorded) with a release staged whose list the
// publisher's key signed; each test spoils one thing.
class SignedUpdateTest : public ApplierFixture {
public:
    // What the table of attacks below spoils.
    using ApplierFixture::area_;
    using ApplierFixture::stage;
    using ApplierFixture::staged;
    using ApplierFixture::stageList;

protected:
    // The key pair lives under area_, so the fixture must build area_ first. Its PEM goes into
    // updatePublicKey_, the key the applier checks lists against, so every test here runs with a
    // signing key set.
    void SetUp() override {
        ApplierFixture::SetUp();
        keys_ = std::make_unique<SigningKeys>(area_->path() / "keys");
        updatePublicKey_ = keys_->publicKeyPem();
        // Sequence 4 is the recorded value a list must exceed: info() signs 5 and passes, while
        // OlderSequenceReplayed signs 4 and is refused.
        ASSERT_TRUE(platform::writeUpdateSequence(4));
        install("KeloTalk.exe", "client 182");
        install("old.dat", "old data");
        stage("KeloTalk.exe", "client 190");
        stage("voice/new.wav", "new sound");
    }

public:
    //! Stages \p update's list and manifest.
    void stageSigned(const kelo::test::SignedUpdate& update) const {
        // The list and its manifest are staged side by side; an Attack may stage a changed pair in
        // their place.
        stageList(update.list);
        stage("mft_manifest.txt", update.manifest);
    }

    // Builds the metadata signed together with kList: the target version, the one base it may be
    // applied over (the installed 0,9,0,0182), sequence 5 against the recorded 4, an expiry far
    // past the fixture's clock, and a digest for each file the list adds. Each Attack row changes
    // exactly one of these, or the files they describe.
    SignedListInfo info() const {
        SignedListInfo info;
        info.version = "0,9,0,0190";
        info.bases = {"0,9,0,0182"};
        info.sequence = 5;
        info.expiresAt = 4102444800; // 2100
        info.files = {signedFile("KeloTalk.exe", "client 190"),
                      signedFile("voice/new.wav", "new sound")};
        return info;
    }

protected:
    // The shared result of every refused Attack: the two notices in this order, the installed
    // files as SetUp left them, the staged list kept for a later try, version and sequence
    // unchanged, and no launcher started.
    void expectNothingChanged() {
        EXPECT_EQ(notices_, (Strings{kListInvalid, kUpdateNotApplied}));
        Content installedFiles;
        // The staging folder sits inside the installation folder, so its mftapply/ entries are
        // filtered out before comparing.
        for (const auto& file : installationContent()) {
            if (!file.first.starts_with("mftapply/"))
                installedFiles.push_back(file);
        }
        EXPECT_EQ(installedFiles,
                  (Content{{"KeloTalk.exe", "client 182"}, {"old.dat", "old data"}}));
        EXPECT_TRUE(fs::exists(staged("mft_files.txt")));
        EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0182");
        EXPECT_EQ(platform::readUpdateSequence(), 4u);
        EXPECT_EQ(started_, Strings{});
    }

public:
    // Public, like the using-declarations above, because the Attack lambdas receive a
    // SignedUpdateTest& from outside the class and need its keys and staging helpers.
    std::unique_ptr<SigningKeys> keys_;
};

TEST_F(SignedUpdateTest, AppliesTheSignedReleaseAndRecordsItsSequence) {
    stageSigned(keys_->sign(kList, info()));

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    // old.dat is removed, and the closing mft_info.txt entry never appears among the installed
    // files.
    EXPECT_EQ(installationContent(),
              (Content{{"KeloTalk.exe", "client 190"}, {"voice/new.wav", "new sound"}}));
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
    // The sequence moves from 4 to 5 only when the update finishes; the replay row of the Attack
    // table depends on that.
    EXPECT_EQ(platform::readUpdateSequence(), 5u);
    EXPECT_EQ(started_.size(), 1u);
}

// The most a list holds: 2,048 entries in 61,439 bytes, one below the applier's limit. Signed,
// it installs whole, since what is signed lies in the manifest beside it.
TEST_F(SignedUpdateTest, AFullListOf2048EntriesAtTheSizeLimitInstallsWhole) {
    SignedListInfo full = info();
    full.files.clear();
    std::string list;
    Content expected{{"KeloTalk.exe", "client 182"}, {"old.dat", "old data"}};
    // 2047 data entries plus the closing mft_info.txt line make 2048. Each data line is 30 bytes,
    // so 2047 × 30 = 61,410; adding 17 for "+ mft_info.txt 0\n" and 12 for "#0,9,0,0190\n" gives
    // the 61,439 asserted below.
    for (int i = 0; i < 2047; ++i) {
        // 30 bytes a line: "+ data/pack-0000-abcdef.bin 1\n".
        char path[32];
        std::snprintf(path, sizeof path, "data/pack-%04d-abcdef.bin", i);
        // One byte per file, matching the size 1 written in its line; the letters cycle a..z, so
        // neighbouring files differ.
        const std::string content(1, static_cast<char>('a' + i % 26));
        list += "+ " + std::string(path) + " 1\n";
        stage(path, content);
        full.files.push_back(signedFile(path, content));
        expected.emplace_back(path, content);
    }
    list += "+ mft_info.txt 0\n#0,9,0,0190\n";
    ASSERT_EQ(list.size(), 61439u);
    // Sorted to match the order in which installationContent is compared. KeloTalk.exe and old.dat
    // stay as installed, since this list neither changes nor removes them.
    std::sort(expected.begin(), expected.end());
    stageSigned(keys_->sign(list, full));

    runApplier();

    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(installationContent(), expected);
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
    EXPECT_EQ(platform::readUpdateSequence(), 5u);
}

// Killed as it records the version, the applier leaves a committed update; the launcher's
// recovery rolls it forward and records the list's sequence too, so the list cannot be
// replayed. With a list of another key it records nothing and rolls the files back.
TEST_F(SignedUpdateTest, RecoveryOfACommittedUpdateRecordsItsSequence) {
    // A second key pair, used only as the wrong key handed to recovery in the second round.
    const SigningKeys other(area_->path() / "other");
    for (const bool ownKey : {true, false}) {
        const std::string when = ownKey ? "own key" : "another key for the recovery";
        stageSigned(keys_->sign(kList, info()));
        // The applier runs in a child process, so the SIGKILL raised by RecordingFileOperations
        // ends only the child. The parent then examines what a killed applier leaves on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingFileOperations killing(installFolder_.string() + "/");
            // Killing the child at the version write leaves the committed update this test
            // recovers, with neither the new version nor the new sequence recorded.
            killing.killAtOperation = "writeInstalledVersion 0,9,0,0190";
            files_ = &killing;
            // _exit stops a child that was not killed from running the test framework's exit
            // handlers; it exits normally, so the WIFSIGNALED assertion in the parent fails.
            runApplier();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << when;
        // Sequence still 4 shows the kill came before the sequence was recorded.
        EXPECT_EQ(platform::readUpdateSequence(), 4u) << when;

        // With the publisher's key, recovery completes the update: 0,9,0,0190 is recorded, the
        // sequence becomes 5 and the new client is in place. With the other key it restores
        // 0,9,0,0182, sequence 4 and the old client. Both rounds expect true.
        EXPECT_TRUE(installation::recoverUnfinishedUpdate(
            platform::FileOperations::system(), installFolder_.string() + "/",
            ownKey ? keys_->publicKeyPem() : other.publicKeyPem()))
            << when;
        EXPECT_EQ(platform::readInstalledVersion(), ownKey ? "0,9,0,0190" : "0,9,0,0182") << when;
        EXPECT_EQ(platform::readUpdateSequence(), ownKey ? 5u : 4u) << when;
        EXPECT_EQ(kelo::test::readFile(installed("KeloTalk.exe")),
                  ownKey ? "client 190" : "client 182")
            << when;

        // The next round starts from the old release again.
        ASSERT_TRUE(platform::writeInstalledVersion("0,9,0,0182"));
        // Resets what the own-key round changed, including voice/new.wav, which SetUp did not
        // install, and restages the files the applier moved away, so the second round starts where
        // SetUp left off.
        ASSERT_TRUE(platform::writeUpdateSequence(4));
        install("KeloTalk.exe", "client 182");
        install("old.dat", "old data");
        fs::remove(installed("voice/new.wav"));
        stage("KeloTalk.exe", "client 190");
        stage("voice/new.wav", "new sound");
    }
}

// A sequence number that cannot be recorded must not finish the update: an older signed list
// would pass as new. The journal and the staged list stay, the launcher is not restarted, and
// each recovery tries again until the number is recorded.
TEST_F(SignedUpdateTest, ASequenceThatCannotBeRecordedKeepsTheUpdateUnfinished) {
    stageSigned(keys_->sign(kList, info()));
    RecordingFileOperations failing(installFolder_.string() + "/");
    // Only the sequence write fails. The version write succeeds, which is why 0,9,0,0190 is read
    // back below while the sequence stays 4.
    failing.failAtOperation = "writeUpdateSequence 5";
    files_ = &failing;

    runApplier();

    EXPECT_EQ(notices_, Strings{kVersionNotWritten});
    EXPECT_EQ(started_, Strings{});
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
    EXPECT_EQ(platform::readUpdateSequence(), 4u);
    // The journal stays, so a later recovery finds the update unfinished.
    EXPECT_TRUE(fs::exists(installed(installation::kJournalName)));
    EXPECT_TRUE(fs::exists(staged("mft_files.txt")));

    const std::string folder = installFolder_.string() + "/";
    // With the same failing operations, recovery returns false and keeps the journal, leaving the
    // sequence for the next try.
    EXPECT_FALSE(installation::recoverUnfinishedUpdate(failing, folder, keys_->publicKeyPem()));
    EXPECT_TRUE(fs::exists(installed(installation::kJournalName)));
    EXPECT_EQ(platform::readUpdateSequence(), 4u);

    // With the real operations, recovery records 5, removes the journal and leaves the finished
    // release, with old.dat gone.
    EXPECT_TRUE(installation::recoverUnfinishedUpdate(platform::FileOperations::system(), folder,
                                                      keys_->publicKeyPem()));
    EXPECT_EQ(platform::readUpdateSequence(), 5u);
    EXPECT_FALSE(fs::exists(installed(installation::kJournalName)));
    EXPECT_EQ(installationContent(),
              (Content{{"KeloTalk.exe", "client 190"}, {"voice/new.wav", "new sound"}}));
}

// Changes a staged file at the last moment: as the applier moves it into the installation
// folder, after its check.
class SwappingFileOperations : public RecordingFileOperations {
public:
    // victim is compared with the source path of each rename, so only the move of that one staged
    // file is tampered with. Every rename, including the swap's own, still goes through the
    // recording base.
    SwappingFileOperations(std::string base, fs::path victim, bool inPlace)
        : RecordingFileOperations(std::move(base)), victim_(std::move(victim)), inPlace_(inPlace) {}

    bool rename(const std::string& from, const std::string& to) override {
        if (fs::path(from) == victim_) {
            if (inPlace_) {
                // The same file, its bytes overwritten: its identity stays.
                std::fstream file(victim_, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(0);
                // "evil soun" is exactly as long as "new sound" (9 bytes), so the size stays the
                // same and only the content differs.
                file << "evil soun";
            } else {
                // A new file with the same bytes is written beside the victim and renamed over it:
                // same name and size, but a different file.
                kelo::test::writeFile(fs::path(from + ".evil"), "evil soun");
                RecordingFileOperations::rename(from + ".evil", from);
            }
        }
        // The tampered file is then moved as usual, so only the applier's own check at the move
        // can catch it.
        return RecordingFileOperations::rename(from, to);
    }

private:
    fs::path victim_;
    bool inPlace_;
};

TEST_F(SignedUpdateTest, AStagedFileChangedJustBeforeItsMoveIntoPlaceIsRefused) {
    for (const bool inPlace : {true, false}) {
        const std::string how = inPlace ? "overwritten in place" : "replaced by another file";
        notices_.clear();
        // Restaged each round because the previous round tampered with it.
        stage("voice/new.wav", "new sound");
        stageSigned(keys_->sign(kList, info()));
        SwappingFileOperations swapping(installFolder_.string() + "/", staged("voice/new.wav"),
                                        inPlace);
        files_ = &swapping;
        runApplier();
        // Points files_ back at the real operations before swapping goes out of scope, so files_
        // never refers to a destroyed object.
        files_ = &platform::FileOperations::system();

        // Only kUpdateNotApplied and not kListInvalid: the list passed its checks, and the change
        // is caught at the move.
        EXPECT_EQ(notices_, Strings{kUpdateNotApplied}) << how;
        Content installedFiles;
        for (const auto& file : installationContent()) {
            if (!file.first.starts_with("mftapply/"))
                installedFiles.push_back(file);
        }
        EXPECT_EQ(installedFiles,
                  (Content{{"KeloTalk.exe", "client 182"}, {"old.dat", "old data"}}))
            << how;
        EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0182") << how;
        EXPECT_EQ(platform::readUpdateSequence(), 4u) << how;
        EXPECT_EQ(started_, Strings{}) << how;
    }
}

// Swaps the staged list for another at the first look at the time, which the applier takes
// once it has read the list and before it checks it.
class ListSwappingClock : public InstantClock {
public:
    ListSwappingClock(fs::path list, std::string other)
        : list_(std::move(list)), other_(std::move(other)) {}

    // The first call writes the other list over the staged one and sets swapped; later calls only
    // return. It always returns 0, the time the fixture's clock gives, so expiry checks behave as
    // usual.
    std::int64_t nowSeconds() const override {
        if (!swapped) {
            kelo::test::writeFile(list_, other_);
            swapped = true;
        }
        return 0;
    }

    // Mutable because nowSeconds is const; the test reads it to prove the swap took place.
    mutable bool swapped = false;

private:
    fs::path list_;
    std::string other_;
};

// A list swapped on disk between two reads would be verified as one list and applied as
// another: the applier installs what the bytes it verified name, read once.
TEST_F(SignedUpdateTest, AListSwappedAfterItWasReadChangesNothingOfTheUpdate) {
    const kelo::test::SignedUpdate update = keys_->sign(kList, info());
    stageSigned(update);
    stage("evil.exe", "evil");
    std::string swapped = update.list;
    // The swapped list puts evil.exe (4 bytes, staged above) ahead of the signed entries. An
    // installed evil.exe would show the list was read again after it was verified.
    swapped.insert(0, "+ evil.exe 4\n");
    ListSwappingClock clock(staged("mft_files.txt"), swapped);
    applierClock_ = &clock;

    runApplier();

    // Without the swap the test would prove nothing, hence the assertion.
    ASSERT_TRUE(clock.swapped) << "the applier never looked at the time";
    EXPECT_EQ(notices_, Strings{});
    EXPECT_EQ(installationContent(),
              (Content{{"KeloTalk.exe", "client 190"}, {"voice/new.wav", "new sound"}}));
    EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0190");
}

// A journal planted in the installation folder: it may name files outside it, temporary names
// of other files, or a version no release has. Recovery acts on none of it and records nothing.
TEST_F(SignedUpdateTest, APlantedJournalMovesNothingOutsideAndRecordsNoVersion) {
    const fs::path victim = area_->path() / "victim.txt";
    struct Planted {
        const char* what;
        std::string steps;
        std::string version;
    };
    // Each case is a committed journal that recovery must not act on: moving old.dat out to
    // ../victim.txt, moving victim.txt itself aside, using another installed file as a temporary
    // name, a malformed version, and a well-formed version that the staged signed list
    // (0,9,0,0190) does not name.
    const Planted planted[] = {
        {"an old file aside outside", "D old.dat ../victim.txt\n", "0,9,0,0190"},
        {"a target outside", "D ../victim.txt ../victim.txt.mftapply-old-1-0a\n", "0,9,0,0190"},
        {"another file as a temporary name", "A KeloTalk.exe old.dat\n", "0,9,0,0190"},
        {"a version that is no version", "", "9,9,9,9999 or so"},
        {"a version no signed staged list names", "", "9,9,9,9999"},
    };
    stageSigned(keys_->sign(kList, info()));
    for (const Planted& p : planted) {
        // victim is rewritten each round, so one case's effect cannot be hidden by the next.
        kelo::test::writeFile(victim, "not the installation's");
        kelo::test::writeFile(installed(installation::kJournalName),
                              "kelo-update-journal 1\nstate committed\n"
                              "version " +
                                  p.version + "\n" + p.steps + "end\n");

        // Its result is not checked; only what it leaves on disk matters here.
        installation::recoverUnfinishedUpdate(platform::FileOperations::system(),
                                              installFolder_.string() + "/", keys_->publicKeyPem());

        EXPECT_EQ(kelo::test::readFile(victim), "not the installation's") << p.what;
        EXPECT_EQ(kelo::test::readFile(installed("KeloTalk.exe")), "client 182") << p.what;
        EXPECT_EQ(kelo::test::readFile(installed("old.dat")), "old data") << p.what;
        EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0182") << p.what;
        EXPECT_EQ(platform::readUpdateSequence(), 4u) << p.what;
        // Removed so the next case starts with only its own journal.
        fs::remove(installed(installation::kJournalName));
    }
}

// One row of the table: a name used as the test name, and a step that spoils the otherwise valid
// setup.
struct Attack {
    const char* name;
    std::function<void(SignedUpdateTest&)> spoil;
};

class SignedUpdateAttackTest : public SignedUpdateTest,
                               public ::testing::WithParamInterface<Attack> {};

TEST_P(SignedUpdateAttackTest, IsRefusedWithNothingChanged) {
    // spoil runs after SetUp, so it can replace or remove staged files before staging the list.
    GetParam().spoil(*this);
    runApplier();
    expectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedUpdateAttackTest,
    ::testing::Values(Attack{"FileByteChanged",
                             [](SignedUpdateTest& t) {
                                 // The staged content differs from the signed digest by one
                                 // letter, at the same length.
                                 t.stage("voice/new.wav", "new souNd");
                                 t.stageSigned(t.keys_->sign(kList, t.info()));
                             }},
                      Attack{"ListByteChanged",
                             [](SignedUpdateTest& t) {
                                 kelo::test::SignedUpdate update = t.keys_->sign(kList, t.info());
                                 // Turns the signed "- old.dat" into "+ old.dat" after signing, so
                                 // the list no longer matches its signature.
                                 update.list.replace(update.list.find("- old.dat"), 1, "+");
                                 t.stageSigned(update);
                             }},
                      Attack{"OtherKey",
                             [](SignedUpdateTest& t) {
                                 // A well-formed signature by a key the applier was not given.
                                 const SigningKeys other(t.area_->path() / "other");
                                 t.stageSigned(other.sign(kList, t.info()));
                             }},
                      Attack{"Unsigned", [](SignedUpdateTest& t) { t.stageList(kList); }},
                      Attack{"ManifestUnsigned",
                             [](SignedUpdateTest& t) {
                                 kelo::test::SignedUpdate update = t.keys_->sign(kList, t.info());
                                 // Cuts the manifest from "signature " to its end.
                                 update.manifest.erase(update.manifest.find("signature "));
                                 t.stageSigned(update);
                             }},
                      Attack{"ManifestOfAnotherList",
                             [](SignedUpdateTest& t) {
                                 kelo::test::SignedUpdate update = t.keys_->sign(kList, t.info());
                                 // Pairs the true list with a manifest signed over kList plus one
                                 // extra byte.
                                 t.stageSigned(
                                     {update.list,
                                      t.keys_->sign(std::string(kList) + "x", t.info()).manifest});
                             }},
                      Attack{"OlderSequenceReplayed",
                             [](SignedUpdateTest& t) {
                                 SignedListInfo old = t.info();
                                 // Equal to the recorded 4, so not newer.
                                 old.sequence = 4;
                                 t.stageSigned(t.keys_->sign(kList, old));
                             }},
                      Attack{"Expired",
                             [](SignedUpdateTest& t) {
                                 SignedListInfo expired = t.info();
                                 expired.expiresAt = 0; // the fixture's clock stands at 0
                                 t.stageSigned(t.keys_->sign(kList, expired));
                             }},
                      Attack{"InstalledVersionNotABase",
                             [](SignedUpdateTest& t) {
                                 SignedListInfo other = t.info();
                                 // The installed 0,9,0,0182 is not among the bases.
                                 other.bases = {"0,9,0,0185"};
                                 t.stageSigned(t.keys_->sign(kList, other));
                             }},
                      Attack{"StagedFileMissing",
                             [](SignedUpdateTest& t) {
                                 // The list names voice/new.wav, but nothing is staged under that
                                 // name.
                                 fs::remove(t.staged("voice/new.wav"));
                                 t.stageSigned(t.keys_->sign(kList, t.info()));
                             }},
                      Attack{"StagedFileIsAFifo",
                             [](SignedUpdateTest& t) {
                                 fs::remove(t.staged("voice/new.wav"));
                                 // A named pipe where the regular file should be.
                                 ASSERT_EQ(::mkfifo(t.staged("voice/new.wav").c_str(), 0600), 0);
                                 t.stageSigned(t.keys_->sign(kList, t.info()));
                             }},
                      Attack{"SignedDigestOffByItsLastHexDigit",
                             [](SignedUpdateTest& t) {
                                 SignedListInfo info = t.info();
                                 std::string& hex = info.files[1].sha256Hex;
                                 // files[1] is voice/new.wav. Its last digit turns to '1' if it
                                 // was '0' and to '0' otherwise, so the digest always differs in
                                 // exactly one digit.
                                 hex.back() = hex.back() == '0' ? '1' : '0';
                                 t.stageSigned(t.keys_->sign(kList, info));
                             }},
                      Attack{"StagedFileIsALink",
                             [](SignedUpdateTest& t) {
                                 t.stage("elsewhere.wav", "new sound");
                                 fs::remove(t.staged("voice/new.wav"));
                                 // The link points at a staged file with exactly the signed
                                 // content, so a check of content alone would accept it; refusing
                                 // it means the link itself is rejected.
                                 fs::create_symlink(t.staged("elsewhere.wav"),
                                                    t.staged("voice/new.wav"));
                                 t.stageSigned(t.keys_->sign(kList, t.info()));
                             }}),
    [](const auto& info) { return info.param.name; });

// Runs on the plain ApplierFixture, without SignedUpdateTest's keys and recorded sequence. It
// tries three version lines that are not versions: one with a trailing letter, a word, and an
// empty one.
TEST_F(ApplierFixture, WithoutAKeyAVersionLineThatIsNoVersionIsRefused) {
    install("a.txt", "old");
    stage("a.txt", "new");
    const std::string lists[] = {"+ a.txt 3\n+ x 0\n#0,9,0,0190x\n", "+ a.txt 3\n+ x 0\n#latest\n",
                                 "+ a.txt 3\n+ x 0\n#\n"};
    for (const std::string& list : lists) {
        notices_.clear();
        stageList(list);
        runApplier();
        EXPECT_EQ(notices_, (Strings{kListInvalid, kUpdateNotApplied})) << list;
        EXPECT_EQ(kelo::test::readFile(installed("a.txt")), "old") << list;
        EXPECT_EQ(platform::readInstalledVersion(), "0,9,0,0182") << list;
    }
}

} // namespace
} // namespace kelo::applier::test
