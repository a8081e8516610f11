/*
 * Tests the signed update list and its manifest. The SigningKeys helpers sign an entry list
 * together with a SignedListInfo. checkSignedList verifies both against the public key and parses
 * the manifest back into a SignedListInfo, and trustProblem then decides whether a parsed release
 * may go over the installed version. The fixture supplies one complete release that each test
 * copies and alters. Refusal cases keep the signature valid where they can and break a single
 * rule, so each case reaches the check its name gives.
 */
#include "SignedList.h"

#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelo::update_format;
using kelo::test::signedFile;
using kelo::test::SigningKeys;

namespace {

// Entry lines are a sign, a path and a size. The removal line carries no signed record, and
// neither does the closing mft_info.txt line. The last line names the version, which must equal
// SignedListInfo::version.
constexpr char kEntries[] = "- old.dll 0\n"
                            "+ KeloTalk.exe 5\n"
                            "+ sub/数据.bin 3\n"
                            "+ mft_info.txt 0\n"
                            "#0,9,0,0190\n";

class SignedListTest : public ::testing::Test {
protected:
    // A release with every optional line present: a rollout of 1250 hundredths, which the manifest
    // writes as 12.50, notes of 11 bytes, and two records in the order of the list's + entries,
    // whose sizes of 5 and 3 match the list.
    SignedListInfo info() const {
        SignedListInfo info;
        info.version = "0,9,0,0190";
        info.bases = {"0,9,0,0182", "0,9,0,0185"};
        info.sequence = 7;
        info.expiresAt = 2000000000;
        info.rollout = RolloutShare{1250, std::string(64, 'f')};
        info.notes = SignedNotes{11, std::string(64, '9')};
        info.files = {signedFile("KeloTalk.exe", "hello"), signedFile("sub/数据.bin", "abc")};
        // The patch has a base hash and one frame covering all of its 3 bytes; the packed form has
        // no base, and a base on it is refused below.
        info.files[0].patch = SignedPacking{
            3, std::string(64, 'a'), std::string(64, 'b'), {{3, std::string(64, 'e')}}};
        // Without frames, as a manifest from before frames were signed has it.
        info.files[0].packed = SignedPacking{4, std::string(64, 'c'), "", {}};
        return info;
    }

    kelo::test::TempFolder folder_;
    SigningKeys keys_{folder_.path() / "keys"};
};

} // namespace

TEST_F(SignedListTest, ReadsWhatThePublisherSigns) {
    const kelo::test::SignedUpdate update = keys_.sign(kEntries, info());
    const SignedListCheck check =
        checkSignedList(update.list, update.manifest, keys_.publicKeyPem());
    ASSERT_TRUE(check.info) << check.problem;
    EXPECT_EQ(check.info->version, "0,9,0,0190");
    EXPECT_EQ(check.info->bases, info().bases);
    EXPECT_EQ(check.info->sequence, 7u);
    EXPECT_EQ(check.info->expiresAt, 2000000000);
    ASSERT_TRUE(check.info->rollout && check.info->notes);
    EXPECT_EQ(check.info->rollout->hundredths, 1250u);
    EXPECT_EQ(check.info->rollout->saltHex, std::string(64, 'f'));
    EXPECT_EQ(check.info->notes->size, 11);
    EXPECT_EQ(check.info->notes->sha256Hex, std::string(64, '9'));
    // The manifest alone gives the same release before its list is fetched.
    const SignedListCheck alone = checkSignedManifest(update.manifest, keys_.publicKeyPem());
    ASSERT_TRUE(alone.info) << alone.problem;
    EXPECT_EQ(alone.info->sequence, 7u);
    EXPECT_EQ(alone.info->rollout->hundredths, 1250u);
    // Without the lines: every installation, no notes.
    SignedListInfo plain = info();
    plain.rollout.reset();
    plain.notes.reset();
    const SignedListCheck older =
        checkSignedList(kEntries, keys_.sign(kEntries, plain).manifest, keys_.publicKeyPem());
    ASSERT_TRUE(older.info) << older.problem;
    EXPECT_FALSE(older.info->rollout || older.info->notes);
    // info() sets no list digest, yet the parsed manifest carries the SHA-256 of the exact entry
    // text.
    EXPECT_EQ(check.info->listSha256Hex, kelo::test::sha256Hex(kEntries));
    ASSERT_EQ(check.info->files.size(), 2u);
    // Records are looked up by the path as written in the list, here a UTF-8 path inside a folder.
    const SignedFile* file = findSignedFile(*check.info, "sub/数据.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 3);
    EXPECT_EQ(file->sha256Hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(file->patch || file->packed);
    const SignedFile* patched = findSignedFile(*check.info, "KeloTalk.exe");
    ASSERT_TRUE(patched && patched->patch && patched->packed);
    EXPECT_EQ(patched->patch->size, 3);
    EXPECT_EQ(patched->patch->baseSha256Hex, std::string(64, 'b'));
    ASSERT_EQ(patched->patch->frames.size(), 1u);
    EXPECT_EQ(patched->patch->frames[0].size, 3);
    EXPECT_EQ(patched->patch->frames[0].sha256Hex, std::string(64, 'e'));
    EXPECT_EQ(patched->packed->sha256Hex, std::string(64, 'c'));
    EXPECT_TRUE(patched->packed->frames.empty());
    EXPECT_EQ(patched->packed->baseSha256Hex, "");
    // A removed path has no record, so the lookup gives nullptr.
    EXPECT_EQ(findSignedFile(*check.info, "old.dll"), nullptr);
    // The list is the plain list; the signature line may lack its line break.
    EXPECT_EQ(update.list, kEntries);
    EXPECT_TRUE(checkSignedList(update.list, update.manifest.substr(0, update.manifest.size() - 1),
                                keys_.publicKeyPem())
                    .info);
}

// 2,048 entry lines with short paths stay within the applier's limit, however long the manifest.
TEST_F(SignedListTest, AListOf2048EntriesIsSigned) {
    std::string list;
    SignedListInfo big = info();
    big.files.clear();
    // 2047 + entries plus the closing mft_info.txt line make 2048 entry lines, with a manifest
    // record for each of the 2047.
    for (int i = 0; i < 2047; ++i) {
        const std::string path = "d/" + std::to_string(i) + ".bin";
        list += "+ " + path + " 3\n";
        big.files.push_back(signedFile(path, "abc"));
    }
    list += "+ mft_info.txt 0\n#0,9,0,0190\n";
    ASSERT_LT(list.size(), kMaxSignedListBytes);
    const kelo::test::SignedUpdate update = keys_.sign(list, big);
    // Passing with a manifest above kMaxSignedListBytes shows the list limit is not applied to the
    // manifest, which "manifest too large" tests against kMaxManifestBytes instead.
    EXPECT_GT(update.manifest.size(), kMaxSignedListBytes);
    const SignedListCheck check =
        checkSignedList(update.list, update.manifest, keys_.publicKeyPem());
    ASSERT_TRUE(check.info) << check.problem;
    EXPECT_EQ(check.info->files.size(), 2047u);
}

TEST_F(SignedListTest, RefusesEveryListThatIsNotAuthenticAndWellFormed) {
    const kelo::test::SignedUpdate good = keys_.sign(kEntries, info());
    const std::string& manifest = good.manifest;
    const SigningKeys other(folder_.path() / "other");
    // Re-signs kEntries with an altered release under the good key, so the signature verifies and
    // only the altered field can fail.
    auto withInfo = [&](const std::function<void(SignedListInfo&)>& change) {
        SignedListInfo changed = info();
        change(changed);
        return keys_.sign(kEntries, changed).manifest;
    };
    // text is the unsigned manifest with the correct list digest; "manifest unsigned" uses it as
    // it is, and changedText edits it.
    SignedListInfo withHash = info();
    withHash.listSha256Hex = kelo::test::sha256Hex(kEntries);
    const std::string text = manifestText(withHash);
    // Replaces the first occurrence of \p from and signs the raw text, so a syntax fault reaches
    // the parser behind a valid signature. \p from must occur, since a failed find gives npos and
    // replace then throws std::out_of_range.
    auto changedText = [&](std::string_view from, std::string_view to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return keys_.signRaw(changed);
    };
    auto signedList = [&](const std::string& list, const SignedListInfo& i) {
        return keys_.sign(list, i);
    };
    SignedListInfo dotPathInfo = info();
    dotPathInfo.files[1] = signedFile("./mftapply.exe", "abc");
    // Appends 61440 bytes after the version line and signs the result properly, for the "list too
    // large" case.
    const std::string bigList = std::string(kEntries) + std::string(61440, 'x');
    struct Case {
        const char* name;
        std::string list;
        std::string manifest;
    };
    // The manifest's tail from its signature line onward, with no signed text before it.
    const std::string signature = manifest.substr(manifest.find("signature "));
    // The case "signature byte changed" writes A at 20 bytes past the signature label, or B when
    // that byte already is A, so the byte always differs. The case "manifest too large" pads the
    // text with one line of kMaxManifestBytes characters.
    const Case cases[] = {
        {"no manifest", kEntries, ""},
        {"manifest unsigned", kEntries, text},
        {"manifest of another list", std::string(kEntries).replace(0, 1, "+"), manifest},
        {"entry byte changed", std::string(kEntries).replace(2, 1, "0"), manifest},
        {"size changed", std::string(kEntries).replace(std::string(kEntries).find(" 5\n"), 2, " 6"),
         manifest},
        {"version line changed", std::string(kEntries).replace(sizeof kEntries - 3, 1, "1"),
         manifest},
        {"a line after the version line", std::string(kEntries) + "x\n", manifest},
        {"manifest byte changed", kEntries,
         std::string(manifest).replace(manifest.find("sequence 7"), 10, "sequence 9")},
        {"signature byte changed", kEntries,
         std::string(manifest).replace(manifest.find("signature ") + 20, 1,
                                       manifest[manifest.find("signature ") + 20] == 'A' ? "B"
                                                                                         : "A")},
        {"a line after the signature", kEntries, manifest + "x\n"},
        {"other key", kEntries, other.sign(kEntries, info()).manifest},
        {"manifest too large", kEntries,
         keys_.signRaw(text + "#" + std::string(kMaxManifestBytes, 'x') + "\n")},
        {"list too large", bigList, keys_.sign(bigList, info()).manifest},
        {"version differs from the line", kEntries,
         withInfo([](auto& i) { i.version = "0,9,0,0191"; })},
        {"no base", kEntries, withInfo([](auto& i) { i.bases.clear(); })},
        {"record missing", kEntries, withInfo([](auto& i) { i.files.pop_back(); })},
        {"record for the closing entry", kEntries,
         withInfo([](auto& i) { i.files.push_back(signedFile("mft_info.txt", "")); })},
        {"record of another size", kEntries, withInfo([](auto& i) { i.files[0].size = 6; })},
        {"records out of order", kEntries,
         withInfo([](auto& i) { std::swap(i.files[0], i.files[1]); })},
        {"bad hash", kEntries, withInfo([](auto& i) { i.files[0].sha256Hex[0] = 'G'; })},
        {"bad list hash", kEntries, withInfo([](auto& i) { i.listSha256Hex = "00"; })},
        // All 64 digits bind the list: a forger who matches fewer needs only a few tries.
        {"list digest off by its last hex digit", kEntries, withInfo([](auto& i) {
             // Starts from the correct digest so that only the last of the 64 digits differs.
             i.listSha256Hex = kelo::test::sha256Hex(kEntries);
             // Toggling between 0 and 1 changes the digit whatever it was.
             i.listSha256Hex.back() = i.listSha256Hex.back() == '0' ? '1' : '0';
         })},
        {"unsafe record path", kEntries,
         withInfo([](auto& i) { i.files[0].path = "../KeloTalk.exe"; })},
        {"patch without its base", kEntries,
         withInfo([](auto& i) { i.files[0].patch->baseSha256Hex.clear(); })},
        {"packed with a base", kEntries,
         withInfo([](auto& i) { i.files[0].packed->baseSha256Hex = std::string(64, 'd'); })},
        {"patch of another file", kEntries,
         changedText("patch 3 " + std::string(64, 'a') + " " + std::string(64, 'b') + " Kelo",
                     "patch 3 " + std::string(64, 'a') + " " + std::string(64, 'b') + " kelo")},
        {"a frame without its hash", kEntries,
         changedText("frame 3 " + std::string(64, 'e'), "frame 3")},
        {"a frame of no form", kEntries,
         changedText("sub/数据.bin\n", "sub/数据.bin\nframe 3 " + std::string(64, 'e') + "\n")},
        {"no header", kEntries, changedText("kelo-update-manifest 1\n", "")},
        {"no list digest", kEntries, changedText("list " + withHash.listSha256Hex + "\n", "")},
        {"unknown line", kEntries, keys_.signRaw(text + "mirror x\n")},
        {"negative sequence", kEntries, changedText("sequence 7", "sequence -7")},
        {"a share with one decimal", kEntries, changedText("rollout 12.50", "rollout 12.5")},
        {"a share over 100", kEntries, changedText("rollout 12.50", "rollout 100.50")},
        {"a short salt", kEntries, changedText("rollout 12.50 ff", "rollout 12.50 ")},
        {"notes without their hash", kEntries,
         changedText("notes 11 " + std::string(64, '9'), "notes 11")},
        {"notes before the rollout", kEntries,
         changedText("rollout 12.50 " + std::string(64, 'f') + "\nnotes 11 " + std::string(64, '9'),
                     "notes 11 " + std::string(64, '9') + "\nrollout 12.50 " +
                         std::string(64, 'f'))},
        {"two blanks in an entry",
         "+  KeloTalk.exe 5\n+ sub/数据.bin 3\n+ mft_info.txt 0\n#0,9,0,0190\n",
         signedList("+  KeloTalk.exe 5\n+ sub/数据.bin 3\n+ mft_info.txt 0\n#0,9,0,0190\n", info())
             .manifest},
        {"unsafe entry path",
         "+ KeloTalk.exe 5\n+ ./mftapply.exe 3\n+ mft_info.txt 0\n#0,9,0,0190\n",
         signedList("+ KeloTalk.exe 5\n+ ./mftapply.exe 3\n+ mft_info.txt 0\n#0,9,0,0190\n",
                    dotPathInfo)
             .manifest},
        {"empty list", "", keys_.sign("", info()).manifest},
        {"only a signature", kEntries, signature},
        {"signature of nothing", kEntries, keys_.signRaw("")},
    };
    // Every case must both withhold info and give a non-empty reason.
    for (const Case& c : cases) {
        const SignedListCheck check = checkSignedList(c.list, c.manifest, keys_.publicKeyPem());
        EXPECT_FALSE(check.info) << c.name;
        EXPECT_FALSE(check.problem.empty()) << c.name;
    }
}

TEST_F(SignedListTest, TrustNeedsTheSignedVersionABaseANewerSequenceAndNoExpiry) {
    const SignedListInfo list = info();
    struct Case {
        const char* name;
        std::string listVersion;
        std::string installed;
        std::uint64_t recorded;
        std::int64_t now;
        bool trusted;
    };
    // The release is 0,9,0,0190 over bases 0182 and 0185, with sequence 7 and expiry 2000000000. A
    // recorded sequence of 7 or 8 is a replay, so the recorded one must be below 7. The time must
    // come before the expiry: 1999999999 passes and 2000000000 does not.
    const Case cases[] = {
        {"all fits", "0,9,0,0190", "0,9,0,0185", 6, 1999999999, true},
        {"first signed update", "0,9,0,0190", "0,9,0,0182", 0, 0, true},
        {"version line differs", "0,9,0,0191", "0,9,0,0185", 6, 0, false},
        {"installed version not a base", "0,9,0,0190", "0,9,0,0183", 6, 0, false},
        {"replayed: same sequence", "0,9,0,0190", "0,9,0,0185", 7, 0, false},
        {"replayed: older sequence", "0,9,0,0190", "0,9,0,0185", 8, 0, false},
        {"expired at the second", "0,9,0,0190", "0,9,0,0185", 6, 2000000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trustProblem(list, c.listVersion, c.installed, c.recorded, c.now).empty(),
                  c.trusted)
            << c.name;

    // With kAnyBase among the bases, an installed version listed nowhere passes, as long as the
    // other rules are met.
    SignedListInfo anyBase = info();
    anyBase.bases = {kAnyBase};
    EXPECT_EQ(trustProblem(anyBase, "0,9,0,0190", "0,1,0,0001", 0, 0), "");
}
