/*
 * Checks when update notes may be shown. With a public key, only notes whose size and SHA-256
 * digest the signed manifest records pass. With neither key nor manifest, any notes pass. One file
 * list is signed twice, without and then with a notes line, and each case pairs notes, a manifest
 * and a key with the expected answer.
 */
#include "UpdateNotesCheck.h"

#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

using namespace kelo::update_format;

TEST(UpdateNotesCheckTest, ASignedBuildShowsOnlyTheNotesItsManifestSigns) {
    const kelo::test::TempFolder folder;
    const kelo::test::SigningKeys keys(folder.path() / "keys");
    const kelo::test::SigningKeys other(folder.path() / "other");
    const std::string notes = "更新内容\n";
    const std::string list = "+ a.txt 1\n+ mft_info.txt 0\n#0,9,0,0190\n";
    SignedListInfo info{
        "0,9,0,0190", {"*"}, 1, 2000000000, {kelo::test::signedFile("a.txt", "a")}, {}};
    const std::string withoutNotes = keys.sign(list, info).manifest;
    // Size and digest cover the exact notes bytes, so changing, adding or removing a single byte
    // breaks the match.
    info.notes = SignedNotes{static_cast<std::int64_t>(notes.size()), kelo::test::sha256Hex(notes)};
    const std::string manifest = keys.sign(list, info).manifest;
    std::string changed = notes;
    changed[0] = 'x';
    struct Case {
        const char* name;
        std::string notes;
        std::string manifest;
        std::string key;
        bool shown;
    };
    const Case cases[] = {
        {"signed", notes, manifest, keys.publicKeyPem(), true},
        {"a byte changed", changed, manifest, keys.publicKeyPem(), false},
        {"one byte more", notes + " ", manifest, keys.publicKeyPem(), false},
        {"cut short", notes.substr(1), manifest, keys.publicKeyPem(), false},
        {"no notes line", notes, withoutNotes, keys.publicKeyPem(), false},
        {"no manifest", notes, "", keys.publicKeyPem(), false},
        {"another key", notes, other.sign(list, info).manifest, keys.publicKeyPem(), false},
        {"unsigned build", changed, "", "", true},
    };
    // The unsigned-build case passes altered notes to show that nothing is checked when manifest
    // and key are both empty.
    for (const Case& c : cases)
        EXPECT_EQ(updateNotesMayBeShown(c.notes, c.manifest, c.key), c.shown) << c.name;
}
