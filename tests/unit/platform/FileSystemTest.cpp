/*
 * Tests the platform file helpers: text reading with CR LF conversion and a size limit, wildcard
 * listing, copying, folder creation, deletion, replacing rename, permission checks and tree
 * deletion. Each test works in its own TempFolder. at builds a path string inside it, and sorted
 * makes listing results comparable whatever order they come in.
 */
#include "kelo/platform/FileSystem.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using kelo::test::readFile;
using kelo::test::TempFolder;
using kelo::test::writeFile;

namespace {

std::string at(const TempFolder& folder, const std::string& name) {
    return (folder.path() / name).string();
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ReadTextFile, TurnsCrLfIntoLfAndCountsTheLimitAfterIt) {
    struct Case {
        std::string content;
        std::size_t maxBytes;
        std::string expected;
    };
    // The limit applies to the converted text: ab, CR, LF, cd with limit 3 gives ab plus LF. The
    // last case puts CR LF after 40000 bytes, with a limit that exactly fits the converted text.
    const Case cases[] = {
        {"a\r\nb\r\n", 100, "a\nb\n"},
        {"a\rb\n\r", 100, "a\rb\n\r"}, // a lone CR stays
        {"ab\r\ncd", 3, "ab\n"},       // the limit counts text, not file bytes
        {"ab\r\ncd", 2, "ab"},
        {"", 10, ""},
        {std::string(40000, 'x') + "\r\n", 40001, std::string(40000, 'x') + "\n"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        writeFile(folder.path() / "list.txt", c.content);
        EXPECT_EQ(readTextFile(at(folder, "list.txt"), c.maxBytes), c.expected)
            << "content of " << c.content.size() << " bytes, limit " << c.maxBytes;
    }
}

TEST(ReadTextFile, GivesNothingForMissingFilesAndFolders) {
    TempFolder folder;
    EXPECT_EQ(readTextFile(at(folder, "missing.txt"), 10), std::nullopt);
    // A folder gives nullopt just as a missing file does, not an empty string.
    EXPECT_EQ(readTextFile(folder.path().string(), 10), std::nullopt);
}

TEST(FindEntries, MatchesStarAndQuestionMarkOnFilesAndFoldersAlike) {
    TempFolder folder;
    for (const char* name : {"a.dat", "b.dat", "ab.dat", "c.txt", ".hidden.dat", "x[1].dat"})
        writeFile(folder.path() / name, "x");
    fs::create_directory(folder.path() / "d.dat");

    // Star also matches the name starting with a dot and the folder d.dat.
    EXPECT_EQ(
        sorted(findEntries(folder.path().string(), "*.dat")),
        (std::vector<std::string>{".hidden.dat", "a.dat", "ab.dat", "b.dat", "d.dat", "x[1].dat"}));
    // A question mark stands for exactly one character, so ab.dat is left out.
    EXPECT_EQ(sorted(findEntries(folder.path().string(), "?.dat")),
              (std::vector<std::string>{"a.dat", "b.dat", "d.dat"}));
    // Brackets are plain characters in these patterns.
    EXPECT_EQ(findEntries(folder.path().string(), "x[1].dat"),
              (std::vector<std::string>{"x[1].dat"}));
    // Since brackets are literal, x1.dat finds nothing.
    EXPECT_TRUE(findEntries(folder.path().string(), "x1.dat").empty());
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(findEntries(at(folder, "missing"), "*").empty());
}

TEST(FileOperations, ReportWhatHappened) {
    TempFolder folder;
    writeFile(folder.path() / "source", "new content");
    writeFile(folder.path() / "target", "old content that is longer");

    EXPECT_TRUE(copyFile(at(folder, "source"), at(folder, "target")));
    // The longer old target is overwritten fully, with no tail of its old content left.
    EXPECT_EQ(readFile(folder.path() / "target"), "new content");
    EXPECT_FALSE(copyFile(at(folder, "missing"), at(folder, "target")));
    // Copying fails when the target's folder is missing; parents are not created.
    EXPECT_FALSE(copyFile(at(folder, "source"), at(folder, "no/such/folder/file")));

    EXPECT_TRUE(createFolder(at(folder, "sub")));
    EXPECT_FALSE(createFolder(at(folder, "sub"))) << "an existing folder is not created";
    EXPECT_FALSE(createFolder(at(folder, "missing/sub"))) << "parents are not created";
    EXPECT_TRUE(folderExists(at(folder, "sub")));
    EXPECT_FALSE(fileExists(at(folder, "sub")));
    EXPECT_TRUE(pathExists(at(folder, "sub")));

    EXPECT_FALSE(deleteFile(at(folder, "sub"))) << "a folder is no file";
    EXPECT_TRUE(folderExists(at(folder, "sub")));
    EXPECT_TRUE(deleteFile(at(folder, "target")));
    // Deleting an already deleted file reports false.
    EXPECT_FALSE(deleteFile(at(folder, "target")));
    EXPECT_FALSE(pathExists(at(folder, "target")));

    writeFile(folder.path() / "staged", "staged");
    writeFile(folder.path() / "installed", "installed");
    // The staged file takes over the installed name and content and is gone afterwards; a second
    // rename fails because its source no longer exists.
    EXPECT_TRUE(renameReplacing(at(folder, "staged"), at(folder, "installed")));
    EXPECT_EQ(readFile(folder.path() / "installed"), "staged");
    EXPECT_FALSE(fileExists(at(folder, "staged")));
    EXPECT_FALSE(renameReplacing(at(folder, "staged"), at(folder, "installed")));

    EXPECT_TRUE(isReadable(at(folder, "installed")));
    EXPECT_FALSE(isReadable(at(folder, "missing")));
    // A folder does not count as readable here; only files do.
    EXPECT_FALSE(isReadable(folder.path().string()));
}

TEST(FileOperations, CopyKeepsTheExecutableBit) {
    TempFolder folder;
    writeFile(folder.path() / "tool", "#!/bin/sh\n");
    fs::permissions(folder.path() / "tool", fs::perms::owner_all);
    ASSERT_TRUE(copyFile(at(folder, "tool"), at(folder, "copy")));
    // The copy must keep the owner's execute bit.
    EXPECT_NE(fs::status(folder.path() / "copy").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

// The read-only mark is the file's own, whoever asks; the installed file's permissions go to
// its replacement.
TEST(FileOperations, ReadOnlyMarkAndPermissionsBelongToTheFile) {
    TempFolder folder;
    writeFile(folder.path() / "locked", "x");
    writeFile(folder.path() / "program", "#!/bin/sh\n");
    writeFile(folder.path() / "replacement", "#!/bin/sh\n");
    fs::permissions(folder.path() / "locked", fs::perms(0444));
    fs::permissions(folder.path() / "program", fs::perms(0750));
    fs::permissions(folder.path() / "replacement", fs::perms(0600));

    EXPECT_TRUE(isReadOnly(at(folder, "locked")));
    EXPECT_FALSE(isReadOnly(at(folder, "program")));
    EXPECT_FALSE(isReadOnly(at(folder, "missing")));

    EXPECT_TRUE(copyPermissions(at(folder, "program"), at(folder, "replacement")));
    // The target gets the model's exact mode, 0750 in place of 0600.
    EXPECT_EQ(fs::status(folder.path() / "replacement").permissions(), fs::perms(0750));
    EXPECT_FALSE(copyPermissions(at(folder, "missing"), at(folder, "replacement")));
    EXPECT_FALSE(copyPermissions(folder.path().string(), at(folder, "replacement")))
        << "a folder is no model";
    // The failed calls leave the mode copied earlier in place.
    EXPECT_EQ(fs::status(folder.path() / "replacement").permissions(), fs::perms(0750));
}

TEST(DeleteTree, RemovesEverythingBelowButNothingALinkPointsTo) {
    TempFolder folder;
    writeFile(folder.path() / "outside" / "keep.txt", "keep");
    writeFile(folder.path() / "staging" / "a" / "b" / "file.txt", "x");
    fs::create_directory_symlink(folder.path() / "outside", folder.path() / "staging" / "link");

    // The link inside the tree is removed without following it. Deleting a tree that no longer
    // exists still succeeds.
    EXPECT_TRUE(deleteTree(at(folder, "staging")));
    EXPECT_FALSE(pathExists(at(folder, "staging")));
    EXPECT_EQ(readFile(folder.path() / "outside" / "keep.txt"), "keep");
    EXPECT_TRUE(deleteTree(at(folder, "staging"))) << "nothing left of a missing tree";
}
