/*
 * Drives the launcher's version check and download end to end against nginx serving a signed
 * release. Each test builds a Release, lets its case alter it, and passes it to run(). run() calls
 * serve() to write the version answer, list, manifest and files, then points the launcher at that
 * server and at the own public key. It then loops until the dialog reports that the download
 * finished or failed. Afterwards the tests check the dialog's text and button, what was staged
 * under mftapply, the installed files and the refusal lines on standard error. SignedNotes,
 * SignedUpdateAttack and PatchRoad reuse this fixture with parameter lists.
 */
#include "FilePacking.h"
#include "HttpDownloader.h"
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <QDateTime>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

// kInstalled is the version the settings record as current and the one the signed bases accept.
// kLatest names the answer's version, the list's folder and the list's last line, so a case that
// changes one copy makes them disagree.
constexpr char kInstalled[] = "0,9,0,0182";
constexpr char kLatest[] = "0,9,0,0190";
// The message box hook agrees only to updateQuestion. connectQuestion is expected alone when the
// version answer itself is refused, and failedText is the dialog text after a refused download.
const QString updateQuestion = QStringLiteral("发现 Kelo 新的版本， 您确定要更新吗？");
const QString connectQuestion = QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？");
const QString failedText = QStringLiteral("无法下载更新文件， 请稍后再试 ！");
// Its byte count, 19, goes into the list line for mftapply.exe, so the listed size and the served
// file stay in step.
const std::string newApplier = "the applier of 0190";

//! What the server publishes; each attack changes a part of it before it is served.
struct Release {
    // answerVersion goes into the version answer, and listFolder into the addresses that answer
    // names. Both default to kLatest, and each mismatch case changes only one of them.
    std::string answerVersion = kLatest;
    std::string listFolder = kLatest; //!< the version folder the answer's addresses name
    // Each line is '+ path size', and the body ends with '#' and the version. With defaults it
    // reads '+ mftapply.exe 19', '+ data/one.dat 7', '+ last.dat 1', '#0,9,0,0190'; the 7 is the
    // length of "one new".
    std::string listBody = std::string("+ mftapply.exe ") + std::to_string(newApplier.size()) +
                           "\n+ data/one.dat 7\n+ last.dat 1\n#" + kLatest + "\n";
    // Served under repos/ in the version folder; the keys are the paths the list and the signed
    // records name.
    std::map<std::string, std::string> files{{"mftapply.exe", newApplier},
                                             {"data/one.dat", "one new"}};
    // Signed fields: the version, the accepted base versions, 7 (the value the replay cases
    // compare recordedSequence against), an expiry 86400 s ahead, and the digest records for the
    // two files. The last field, left empty, holds no notes. The cases index files[0] as the
    // applier and files[1] as data/one.dat.
    kelo::update_format::SignedListInfo info{kLatest,
                                             {kInstalled},
                                             7,
                                             QDateTime::currentSecsSinceEpoch() + 86400,
                                             {kelo::test::signedFile("mftapply.exe", newApplier),
                                              kelo::test::signedFile("data/one.dat", "one new")},
                                             {}};
    // signedByOtherKey signs with otherKeys, whose public key run() never installs. unsigned_
    // serves the plain list with no manifest at all.
    bool signedByOtherKey = false;
    bool unsigned_ = false;
    //! Applied to the list's and the manifest's bytes before they are served.
    std::function<void(std::string& list, std::string& manifest)> changeList{};
    //! Applied to the served folder after everything is written.
    std::function<void(const fs::path& release, const fs::path& root)> changeServed{};
    // When non-zero, serve() writes it as update_sequence into the settings store before the run.
    // The attack test expects the stored value to be the same afterwards.
    std::uint64_t recordedSequence = 0; //!< 0: none recorded
};

//! One run through the launcher's version check and download against nginx.
struct Outcome {
    // questions holds every message box text in the order asked. text and button hold the dialog's
    // info text and button label once the loop ends.
    QStringList questions;
    QString text;
    QString button;
    // Set only by the finished signal, so a failed or refused run leaves it false.
    bool finished = false;
    std::string standardError;
};

class SignedUpdateTest : public testing::Test {
protected:
    // The location answers /auto_update_new.php with answer.txt from the served root, or 404 while
    // that file is missing. Members are built in declaration order, so keyFolder and served exist
    // before the keys and nginx use their paths.
    SignedUpdateTest()
        : ownKeys(keyFolder.path() / "own"), otherKeys(keyFolder.path() / "other"),
          nginx(kelo::test::NginxOptions{
              .root = served.path(),
              .serverConfig = "location = /auto_update_new.php {"
                              " default_type text/plain; try_files /answer.txt =404; }"}) {}

    // These are the old applier and data file that the attack test expects unchanged after a
    // refusal; PatchRoad may overwrite or remove data/one.dat.
    void SetUp() override {
        writeFile(launcher.path("mftapply.exe"), "the installed applier");
        writeFile(launcher.path("data/one.dat"), "one old");
    }

    // Clears the message box hook and deletes the settings store, so a sequence written by serve()
    // does not carry into the next test.
    void TearDown() override {
        KeloMsgBox::setTestAnswerer({});
        fs::remove(store());
    }

    // Built from XDG_CONFIG_HOME, so that variable must be set in the environment the tests run
    // in.
    static fs::path store() {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Orvent/Kelo.conf";
    }

    void serve(const Release& r) {
        const std::string base = nginx.baseUrl() + "/OlineUpDate/" + r.listFolder;
        // The answer has the form 'version#list address#repos address'. With defaults it is
        // '0,9,0,0190#<url>/OlineUpDate/0,9,0,0190/mft_files.txt?base=0,9,0,0182#<url>/OlineUpDate/0,9,0,0190/repos/'.
        writeFile(served.path() / "answer.txt", r.answerVersion + "#" + base +
                                                    "/mft_files.txt?base=" + kInstalled + "#" +
                                                    base + "/repos/");
        // An unsigned release keeps the plain list and an empty manifest, so the manifest file is
        // not written below.
        kelo::test::SignedUpdate update{r.listBody, {}};
        if (!r.unsigned_)
            update = (r.signedByOtherKey ? otherKeys : ownKeys).sign(r.listBody, r.info);
        // Alterations come after signing, so the manifest and its signature still describe the
        // unaltered list.
        if (r.changeList)
            r.changeList(update.list, update.manifest);
        const fs::path release = served.path() / "OlineUpDate" / r.listFolder;
        writeFile(release / "mft_files.txt", update.list);
        if (!update.manifest.empty())
            writeFile(release / "mft_manifest.txt", update.manifest);
        for (const auto& [path, content] : r.files)
            writeFile(release / "repos" / path, content);
        // Runs after everything else is written, so it can resize or replace any served file,
        // including answer.txt at the root.
        if (r.changeServed)
            r.changeServed(release, served.path());
        if (r.recordedSequence != 0)
            writeFile(store(),
                      "[version]\nupdate_sequence=" + std::to_string(r.recordedSequence) + "\n");
    }

    Outcome run(const Release& r) {
        serve(r);
        // Only ownKeys' public key is installed, so anything signed by otherKeys fails signature
        // checking.
        launcher.context.updatePublicKey = ownKeys.publicKeyPem();
        launcher.context.settings.serverHost = QString::fromStdString(nginx.hostPort());
        launcher.context.settingsStore->setValue("version/current_version", kInstalled);
        launcher.context.networkLimits.deadlineBase = std::chrono::seconds(5);
        launcher.context.networkLimits.slowestBytesPerSecond = 1 << 20;
        StartKeloDlg& dialog = launcher.createDialog();
        Outcome outcome;
        // ended stops the loop on either signal. outcome.finished is set only on success.
        bool ended = false;
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished,
                         [&] { outcome.finished = ended = true; });
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { ended = true; });
        // Records each question and says yes only to updateQuestion, so connectQuestion and any
        // other question are answered no.
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            outcome.questions.append(text);
            return text == updateQuestion;
        });
        // Standard error is captured for the whole run so refusals() can count the refusal lines
        // printed during it.
        testing::internal::CaptureStderr();
        // The version check is created inside the loop, so its requests and the download that
        // follows run on that loop, which returns once ended is true.
        kelo::test::runEventLoop(
            [&] { launcher.context.versionCheck = new KeloVersionCheck(std::chrono::seconds(5)); },
            [&] { return ended; });
        outcome.standardError = testing::internal::GetCapturedStderr();
        outcome.text = dialog.txtInfoTitle->toPlainText();
        outcome.button = dialog.btnCancel->text();
        return outcome;
    }

    //! \return the lines that name why the update was refused.
    static std::vector<std::string> refusals(const std::string& standardError) {
        std::vector<std::string> lines;
        std::istringstream in(standardError);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Kelo update refused: "))
                lines.push_back(line);
        return lines;
    }

    // Declaration order matters: the keys are created inside keyFolder and nginx serves from
    // served, so both folders are declared before them.
    kelo::test::TempFolder keyFolder;
    kelo::test::SigningKeys ownKeys;
    kelo::test::SigningKeys otherKeys;
    kelo::test::TempFolder served;
    kelo::test::NginxServer nginx;
    kelo::test::LauncherTestContext launcher;
};

// With the unaltered release, both files are staged under mftapply. The staged manifest opens with
// its format line followed by the SHA-256 of the exact list body.
TEST_F(SignedUpdateTest, ASignedReleaseIsStagedWithItsApplier) {
    const Outcome o = run(Release{});
    EXPECT_TRUE(o.finished) << o.standardError;
    EXPECT_EQ(o.button, QStringLiteral("确 定"));
    EXPECT_EQ(readFile(launcher.path("mftapply/mftapply.exe")), newApplier);
    EXPECT_EQ(readFile(launcher.path("mftapply/data/one.dat")), "one new");
    // The applier checks the list again by its manifest.
    EXPECT_TRUE(readFile(launcher.path("mftapply/mft_manifest.txt"))
                    .starts_with("kelo-update-manifest 1\nlist " +
                                 kelo::test::sha256Hex(Release{}.listBody) + "\n"));
    EXPECT_TRUE(refusals(o.standardError).empty()) << o.standardError;
}

struct NotesCase {
    const char* name;
    // An empty value leaves info.notes unset, so the manifest records no notes at all.
    std::string signedNotes; //!< the notes whose size and SHA-256 the manifest records; none
    std::string servedNotes; //!< what the server serves as mft_info.txt
    bool shown;              //!< the served notes are shown, as text
};

class SignedNotes : public SignedUpdateTest, public testing::WithParamInterface<NotesCase> {};

// OneByteChanged replaces the final newline of genuineNotes with '!', so its byte count is the
// same and only the digest differs.
const std::string genuineNotes = "修复了若干问题\n";
const std::string markupNotes = "<h1>0,9,0,0190</h1><a href=\"http://127.0.0.1/\">登录</a>";

// A server without the key chooses the notes' bytes, so only the ones the manifest signs are
// shown; the text is shown as it is, never as markup.
TEST_P(SignedNotes, AreShownOnlyWhenTheManifestSignsTheirBytes) {
    Release release;
    // The manifest records only the byte count and SHA-256. The served mft_info.txt is written
    // separately, so the two can disagree.
    if (!GetParam().signedNotes.empty())
        release.info.notes = kelo::update_format::SignedNotes{
            static_cast<std::int64_t>(GetParam().signedNotes.size()),
            kelo::test::sha256Hex(GetParam().signedNotes)};
    // Writes the served notes into the release folder after serve() has written everything else,
    // whatever the manifest signed.
    release.changeServed = [](const fs::path& folder, const fs::path&) {
        writeFile(folder / "mft_info.txt", GetParam().servedNotes);
    };
    const Outcome o = run(release);
    ASSERT_TRUE(o.finished) << o.standardError;
    EXPECT_EQ(o.button, QStringLiteral("确 定"));
    // Shown notes follow the fixed heading exactly as served, tags included, because the
    // expectation compares plain text. Otherwise the dialog keeps the text for a completed
    // download.
    if (GetParam().shown)
        EXPECT_EQ(o.text,
                  QStringLiteral("更新内容：\n") + QString::fromStdString(GetParam().servedNotes));
    else
        EXPECT_EQ(o.text, QStringLiteral("更新文件下载完成，请确定应用更新 ！"));
}

INSTANTIATE_TEST_SUITE_P(
    Notes, SignedNotes,
    testing::Values(NotesCase{"TheSignedNotes", genuineNotes, genuineNotes, true},
                    NotesCase{"SignedMarkupShownAsText", markupNotes, markupNotes, true},
                    NotesCase{"OneByteChanged", genuineNotes, "修复了若干问题!", false},
                    NotesCase{"OtherNotesOfTheSameSize", genuineNotes,
                              std::string(genuineNotes.size(), 'x'), false},
                    NotesCase{"NotesTheManifestDoesNotSign", "", genuineNotes, false}),
    [](const testing::TestParamInfo<NotesCase>& info) { return info.param.name; });

// make alters a default Release. versionCheckFails marks a case refused at the version answer,
// where connectQuestion is the only question and no update is offered.
struct Attack {
    const char* name;
    std::function<void(Release&)> make;
    const char* reason; //!< a part of the one refusal line
    bool versionCheckFails = false;
};

class SignedUpdateAttack : public SignedUpdateTest, public testing::WithParamInterface<Attack> {};

// Whatever the attack, the user sees the download fail (or the server unreachable), no new
// applier can be started, nothing installed or recorded changes, and one line says why.
TEST_P(SignedUpdateAttack, IsRefusedWithNothingInstalledChanged) {
    Release release;
    GetParam().make(release);
    const Outcome o = run(release);

    if (GetParam().versionCheckFails) {
        EXPECT_EQ(o.questions, QStringList{connectQuestion});
    } else {
        EXPECT_EQ(o.questions, QStringList{updateQuestion});
        EXPECT_EQ(o.text, failedText);
        EXPECT_NE(o.button, QStringLiteral("确 定"));
    }
    EXPECT_FALSE(o.finished);
    // Exactly one refusal line, and it must contain the case's reason.
    const std::vector<std::string> lines = refusals(o.standardError);
    ASSERT_EQ(lines.size(), 1u) << o.standardError;
    EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
    EXPECT_EQ(readFile(launcher.path("mftapply.exe")), "the installed applier");
    EXPECT_EQ(readFile(launcher.path("data/one.dat")), "one old");
    // What is staged is the signed release's, and never a partial file.
    const Release genuine;
    for (const auto& entry : fs::recursive_directory_iterator(launcher.path("mftapply"))) {
        const std::string path =
            entry.path().lexically_relative(launcher.path("mftapply")).generic_string();
        if (entry.is_regular_file() && path != "mft_files.txt" && path != "mft_manifest.txt") {
            EXPECT_TRUE(genuine.files.contains(path)) << path;
            EXPECT_EQ(readFile(entry.path()), genuine.files.at(path)) << path;
        }
    }
    // A refused list must not move the stored sequence. It must stay at what serve() wrote, or
    // stay absent, which reads as 0.
    EXPECT_EQ(kelo::platform::readUpdateSequence().value_or(0), release.recordedSequence);
}

// XOR with 0x01 flips the lowest bit, so the byte always changes and the length stays the same.
void flipByte(std::string& text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x01);
}

// The last digit becomes '0', or '1' when it was already '0', so the digest always differs in
// exactly its final digit.
void offByTheLastHexDigit(std::string& hex) {
    hex.back() = hex.back() == '0' ? '1' : '0';
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedUpdateAttack,
    testing::Values(
        Attack{"AByteOfAFileChangedOnTheServer",
               [](Release& r) { flipByte(r.files["data/one.dat"], 2); },
               "the file data/one.dat is not the one the list signs"},
        Attack{"AByteOfTheNewApplierChangedOnTheServer",
               [](Release& r) { flipByte(r.files["mftapply.exe"], 0); },
               "the file mftapply.exe is not the one the list signs"},
        // A compare of fewer digits than all 64 would let a forged file through in a few tries.
        Attack{"TheSignedDigestOfTheNewApplierIsOffByItsLastHexDigit",
               [](Release& r) { offByTheLastHexDigit(r.info.files[0].sha256Hex); },
               "the file mftapply.exe is not the one the list signs"},
        Attack{"TheSignedDigestOfAFileIsOffByItsLastHexDigit",
               [](Release& r) { offByTheLastHexDigit(r.info.files[1].sha256Hex); },
               "the file data/one.dat is not the one the list signs"},
        Attack{"AByteOfTheListChanged",
               [](Release& r) {
                   // Flips a bit of the 'l' in 'last.dat' in the served list after it was signed.
                   r.changeList = [](std::string& list, std::string&) {
                       flipByte(list, list.find("last.dat"));
                   };
               },
               "the manifest records another list"},
        Attack{"AByteOfTheManifestChanged",
               [](Release& r) {
                   r.changeList = [](std::string&, std::string& manifest) {
                       // Changes the byte right after 'base ' in the manifest after it was signed,
                       // so the signature no longer matches.
                       flipByte(manifest, manifest.find("base ") + 5);
                   };
               },
               "signature is not valid"},
        Attack{"AManifestOfAnotherRelease",
               [](Release& r) {
                   // The manifest signs the digest of a different list body, while the genuine
                   // list is served.
                   r.info.listSha256Hex =
                       kelo::test::sha256Hex("+ other.dat 1\n+ x 1\n#0,9,0,0190\n");
               },
               "the manifest records another list"},
        Attack{"AListSignedByAnotherKey", [](Release& r) { r.signedByOtherKey = true; },
               "signature is not valid"},
        Attack{"AnUnsignedList", [](Release& r) { r.unsigned_ = true; },
               "signed manifest cannot be fetched"},
        Attack{"AnUnsignedManifest",
               [](Release& r) {
                   r.changeList = [](std::string&, std::string& manifest) {
                       // erase from that position removes the signature line and everything after
                       // it, leaving the signed fields unsigned.
                       manifest.erase(manifest.find("signature "));
                   };
               },
               "the manifest is not signed"},
        Attack{"AManifestPastItsBound",
               [](Release& r) {
                   r.changeServed = [](const fs::path& release, const fs::path&) {
                       // 5 << 20 is 5242880 bytes, beyond the 4194304-byte (4 MiB) bound the
                       // reason names.
                       fs::resize_file(release / "mft_manifest.txt", std::uintmax_t(5) << 20);
                   };
               },
               "the answer is longer than 4194304 bytes"},
        Attack{"AnOlderSignedListReplayed", [](Release& r) { r.recordedSequence = 8; },
               "an older list replayed"},
        Attack{"TheSameSignedListReplayed", [](Release& r) { r.recordedSequence = 7; },
               "an older list replayed"},
        Attack{"AnExpiredList",
               [](Release& r) { r.info.expiresAt = QDateTime::currentSecsSinceEpoch() - 1; },
               "the list expired"},
        Attack{"TheAnswerNamesAnotherVersionThanTheList",
               [](Release& r) { r.answerVersion = "0,9,0,0191"; },
               "the file list is for 0,9,0,0190, the server named 0,9,0,0191"},
        Attack{"TheListLiesAtAnotherVersionsAddress",
               [](Release& r) { r.listFolder = "0,9,0,0191"; },
               "the file list is for 0,9,0,0190, its address names 0,9,0,0191"},
        Attack{"TheInstalledVersionIsNotAmongTheBases",
               [](Release& r) {
                   // Neither base is the installed 0,9,0,0182.
                   r.info.bases = {"0,9,0,0180", "0,9,0,0181"};
               },
               "the installed version 0,9,0,0182 is not among the list's base versions"},
        Attack{"MoreBytesThanListed",
               [](Release& r) { r.files["data/one.dat"] = "one new and then some more"; },
               "the answer is longer than 7 bytes"},
        Attack{"AnEndlessBody",
               [](Release& r) {
                   r.changeServed = [](const fs::path& release, const fs::path&) {
                       const fs::path endless = release / "repos/data/one.dat";
                       // 1 << 40 is 1 TiB. The expected refusal is the same as for any body longer
                       // than the listed 7 bytes.
                       fs::resize_file(endless, std::uintmax_t(1) << 40); // sparse
                   };
               },
               "the answer is longer than 7 bytes"},
        Attack{"ATenMebibyteVersionAnswer",
               [](Release& r) {
                   r.changeServed = [](const fs::path&, const fs::path& root) {
                       // 10 << 20 is 10485760 bytes against a 4096-byte bound. The refusal comes
                       // at the version answer, hence versionCheckFails.
                       fs::resize_file(root / "answer.txt", std::uintmax_t(10) << 20);
                   };
               },
               "the answer is longer than 4096 bytes", true}),
    [](const testing::TestParamInfo<Attack>& info) { return info.param.name; });

//! data/one.dat installed and its new release: 64 KiB that change in a few bytes.
struct PatchPair {
    std::string installed;
    std::string fresh;
};

// Byte i of the installed file is ((i * 2654435761) >> 11) truncated to char. The fresh copy has 8
// bytes at offset 30000 replaced with "new data", so the file size must be at least 30000; 65536
// and 3145728 both are.
PatchPair patchPair(std::size_t size) {
    PatchPair pair;
    pair.installed.resize(size);
    for (std::size_t i = 0; i < pair.installed.size(); ++i)
        pair.installed[i] = static_cast<char>((i * 2654435761u) >> 11);
    pair.fresh = pair.installed;
    pair.fresh.replace(30000, 8, "new data");
    return pair;
}

using kelo::publisher::PackedFile;

//! How the release serves data/one.dat besides whole, and what the launcher is expected to ask.
struct PatchRoadCase {
    const char* name;
    //! Turns the pair into what is installed, the patch served and its record, the packed form.
    std::function<void(const PatchPair& pair, std::string& installed, PackedFile& patch,
                       PackedFile& packed)>
        make;
    std::vector<std::string> requested; //!< the requests for data/one.dat, in order
    std::size_t size = 64 * 1024;       //!< of the installed file
    //! The patch's record as a manifest from before frames were signed has it: without them.
    bool patchUnframed = false;
    //! Files of 1 MiB listed after data/one.dat: their answers, sent ahead, wait paused on
    //! every connection while data/one.dat comes.
    int filesAfter = 0;
};

class PatchRoad : public SignedUpdateTest, public testing::WithParamInterface<PatchRoadCase> {};

// Whatever the road, the staged file is the release's and nothing is said about the road.
TEST_P(PatchRoad, StagesTheSignedFile) {
    const PatchPair pair = patchPair(GetParam().size);
    std::string installed = pair.installed;
    // The patch starts as fresh packed against the genuine installed bytes. make may then alter
    // the installed text, the served patch and the packed form.
    PackedFile patch = *kelo::publisher::packFile(pair.fresh, pair.installed);
    PackedFile packed;
    GetParam().make(pair, installed, patch, packed);
    // A case that clears installed means that no file is installed, so the file is removed.
    if (installed.empty()) // none installed
        fs::remove(launcher.path("data/one.dat"));
    else
        writeFile(launcher.path("data/one.dat"), installed);

    Release r;
    // The list is rebuilt so that data/one.dat's listed size is the fresh file's, 65536 by
    // default. Any after files and last.dat are appended below.
    r.listBody = std::string("+ mftapply.exe ") + std::to_string(newApplier.size()) +
                 "\n+ data/one.dat " + std::to_string(pair.fresh.size()) + "\n";
    r.files["data/one.dat"] = pair.fresh;
    // Re-signed for the fresh bytes.
    r.info.files[1] = kelo::test::signedFile("data/one.dat", pair.fresh);
    std::map<std::string, std::string> after;
    for (int i = 0; i < GetParam().filesAfter; ++i) {
        const std::string path = "data/after" + std::to_string(i) + ".dat";
        // Each after file is 1 MiB of a single letter, from 'a' for the first up to 'h' for the
        // eighth.
        after[path] = std::string(1 << 20, static_cast<char>('a' + i));
        r.listBody += "+ " + path + " " + std::to_string(1 << 20) + "\n";
        r.files[path] = after[path];
        r.info.files.push_back(kelo::test::signedFile(path, after[path]));
    }
    r.listBody += std::string("+ last.dat 1\n#") + kLatest + "\n";
    // Taken after the push_backs above, so their reallocation cannot leave this reference
    // dangling.
    kelo::update_format::SignedFile& record = r.info.files[1];
    const std::string baseSha = kelo::test::sha256Hex(pair.installed);
    // The records are the publisher's: of the patch as made, whatever the server then sends.
    record.patch = kelo::publisher::signedPacking(
        *kelo::publisher::packFile(pair.fresh, pair.installed), baseSha);
    // Only in this case does the record sign the altered patch itself, so its frames check out and
    // only the decoded result's digest differs.
    if (GetParam().name == std::string("APatchToAnotherFile"))
        record.patch = kelo::publisher::signedPacking(patch, baseSha);
    // A patch record without frames. The case expects no patch request at all, only the whole
    // file.
    if (GetParam().patchUnframed)
        record.patch->frames.clear();
    // The packed form is recorded with an empty base digest.
    if (!packed.bytes.empty())
        record.packed = kelo::publisher::signedPacking(packed, "");
    // Captures patch, packed and baseSha by reference. run() reaches it through serve() while they
    // are still alive. A cleared patch is not written, so its request finds nothing.
    r.changeServed = [&](const fs::path& release, const fs::path&) {
        if (!patch.bytes.empty())
            writeFile(release / "patches" / baseSha / "data/one.dat", patch.bytes);
        if (!packed.bytes.empty())
            writeFile(release / "packed/data/one.dat", packed.bytes);
    };
    const Outcome o = run(r);

    EXPECT_TRUE(o.finished) << o.standardError;
    EXPECT_EQ(o.button, QStringLiteral("确 定"));
    EXPECT_EQ(readFile(launcher.path("mftapply/data/one.dat")), pair.fresh);
    EXPECT_EQ(readFile(launcher.path("mftapply/mftapply.exe")), newApplier);
    // Compared with == inside EXPECT_TRUE, so a failure prints the path rather than two 1 MiB
    // strings.
    for (const auto& [path, content] : after)
        EXPECT_TRUE(readFile(launcher.path("mftapply/" + path)) == content) << path;
    std::vector<std::string> requested;
    // Keeps only requests for data/one.dat and strips everything up to and including
    // '0,9,0,0190/', leaving for example 'patches/<sha>/data/one.dat' or 'repos//data/one.dat'.
    for (const std::string& path : nginx.requestedPaths())
        if (path.ends_with("/data/one.dat"))
            requested.push_back(path.substr(path.find(kLatest) + std::strlen(kLatest) + 1));
    std::vector<std::string> expected;
    // replace(8, 4, baseSha) swaps the four letters BASE right after 'patches/', turning the
    // case's 'patches/BASE/data/one.dat' into the address that changeServed wrote.
    for (std::string path : GetParam().requested)
        expected.push_back(path.starts_with("patches/") ? path.replace(8, 4, baseSha) : path);
    EXPECT_EQ(requested, expected);
}

// XOR with 0x20 changes the middle byte and keeps the length.
void flipAByte(std::string& text) {
    text[text.size() / 2] = static_cast<char>(text[text.size() / 2] ^ 0x20);
}

void flipAByte(PackedFile& form) {
    flipAByte(form.bytes);
}

// Each expected list names only the requests for data/one.dat, in the order they were made, with
// BASE standing for the installed file's digest.
INSTANTIATE_TEST_SUITE_P(
    Roads, PatchRoad,
    testing::Values(PatchRoadCase{"APatchForTheInstalledFile",
                                  [](const PatchPair&, std::string&, PackedFile&, PackedFile&) {},
                                  {"patches/BASE/data/one.dat"}},
                    // Decoded at once, hashed on another core while it is written.
                    PatchRoadCase{"APatchOfSeveralMebibytes",
                                  [](const PatchPair&, std::string&, PackedFile&, PackedFile&) {},
                                  {"patches/BASE/data/one.dat"},
                                  3 * 1024 * 1024},
                    // The patch decodes against what is installed; only the result's digest
                    // tells it was another file, and the whole file comes even where a
                    // compressed form is served.
                    PatchRoadCase{"ALocallyChangedInstalledFile",
                                  [](const PatchPair& pair, std::string& installed, PackedFile&,
                                     PackedFile& packed) {
                                      // The installed file no longer matches the one the patch was
                                      // made against, while baseSha still names the genuine one.
                                      flipAByte(installed);
                                      // A compressed whole file is served too; the expected
                                      // requests show the whole file fetched from repos instead.
                                      packed = *kelo::publisher::packFile(pair.fresh);
                                  },
                                  {"patches/BASE/data/one.dat", "repos//data/one.dat"}},
                    PatchRoadCase{"AMissingInstalledFileGetsTheCompressedFile",
                                  [](const PatchPair& pair, std::string& installed, PackedFile&,
                                     PackedFile& packed) {
                                      // Nothing is installed, so the expected request is for the
                                      // packed form and not for a patch.
                                      installed.clear();
                                      packed = *kelo::publisher::packFile(pair.fresh);
                                  },
                                  {"packed/data/one.dat"}},
                    PatchRoadCase{"ACorruptPatch",
                                  [](const PatchPair&, std::string&, PackedFile& patch,
                                     PackedFile&) { flipAByte(patch); },
                                  {"patches/BASE/data/one.dat", "repos//data/one.dat"}},
                    PatchRoadCase{"ACutPatch",
                                  [](const PatchPair&, std::string&, PackedFile& patch,
                                     PackedFile&) { patch.bytes.resize(patch.bytes.size() / 2); },
                                  {"patches/BASE/data/one.dat", "repos//data/one.dat"}},
                    // The whole file goes before the answers sent ahead, which hold every
                    // connection paused until its turn has passed.
                    PatchRoadCase{"ACorruptPatchBeforeFilesSentAhead",
                                  [](const PatchPair&, std::string&, PackedFile& patch,
                                     PackedFile&) { flipAByte(patch); },
                                  {"patches/BASE/data/one.dat", "repos//data/one.dat"},
                                  64 * 1024,
                                  false,
                                  8},
                    PatchRoadCase{"APatchMissingOnTheServer",
                                  [](const PatchPair&, std::string&, PackedFile& patch,
                                     PackedFile&) { patch.bytes.clear(); },
                                  {"patches/BASE/data/one.dat", "repos//data/one.dat"}},
                    // Its frames unsigned, the patch is not fetched at all: the decoder would
                    // read bytes no one checked.
                    PatchRoadCase{"APatchRecordedWithoutFrames",
                                  [](const PatchPair&, std::string&, PackedFile&, PackedFile&) {},
                                  {"repos//data/one.dat"},
                                  64 * 1024,
                                  true},
                    // Signed as it is, so only the result's digest finds it out.
                    PatchRoadCase{
                        "APatchToAnotherFile",
                        [](const PatchPair& pair, std::string&, PackedFile& patch, PackedFile&) {
                            // Builds a patch that turns the installed file into fresh with one
                            // byte changed; the APatchToAnotherFile branch in the test signs
                            // exactly this patch.
                            std::string other = pair.fresh;
                            flipAByte(other);
                            patch = *kelo::publisher::packFile(other, pair.installed);
                        },
                        {"patches/BASE/data/one.dat", "repos//data/one.dat"}}),
    [](const testing::TestParamInfo<PatchRoadCase>& info) { return info.param.name; });

} // namespace
