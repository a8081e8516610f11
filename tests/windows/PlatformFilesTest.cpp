/*
 * Exercises the platform file helpers on the real file system, inside a temporary folder owned by
 * the fixture. It covers read-only attributes, creating, copying, renaming with replacement and
 * deleting files and trees, and reading text within a limit. It also covers wildcard listing,
 * profile (.ini) files, an executable's version resource, and conversion between the ANSI code
 * page and UTF-8/UTF-16. Every path is built with at(), so all files live under temp_. The text
 * test needs the machine's code page to be 936.
 */
#include "WinTestSupport.h"

#include "kelo/platform/FileSystem.h"
#include "kelo/platform/MultiByteText.h"
#include "kelo/platform/ProductVersion.h"
#include "kelo/platform/ProfileFile.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelo::wintest {
namespace {

class PlatformFilesTest : public ::testing::Test {
protected:
    // The relative part may use either separator; the tests mix "new\\c.txt" and "new/c.txt" for
    // the same folder.
    std::string at(const std::string& relative) const { return (temp_.path() / relative).string(); }
    TempFolder temp_;
};

TEST_F(PlatformFilesTest, TheReadOnlyAttributeIsSeenAndPassedOn) {
    writeFile(at("locked.txt"), "a");
    writeFile(at("free.txt"), "b");
    ::SetFileAttributesW(fs::path(at("locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(platform::isReadOnly(at("locked.txt")));
    EXPECT_FALSE(platform::isReadOnly(at("free.txt")));
    // The attribute is enforced, not only reported: deleting the read-only file fails.
    EXPECT_FALSE(platform::deleteFile(at("locked.txt")));

    // copyPermissions carries the read-only state both ways: it sets it here and clears it again
    // at 128.
    ASSERT_TRUE(platform::copyPermissions(at("locked.txt"), at("free.txt")));
    EXPECT_TRUE(platform::isReadOnly(at("free.txt")));
    ::SetFileAttributesW(fs::path(at("locked.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(platform::copyPermissions(at("locked.txt"), at("free.txt")));
    EXPECT_FALSE(platform::isReadOnly(at("free.txt")));
}

TEST_F(PlatformFilesTest, FilesAndFoldersAreCopiedRenamedAndDeleted) {
    EXPECT_TRUE(platform::createFolder(at("new")));
    // Creating a folder that already exists reports failure.
    EXPECT_FALSE(platform::createFolder(at("new")));
    // Missing parent folders are not created.
    EXPECT_FALSE(platform::createFolder(at("no/parent")));
    EXPECT_TRUE(platform::folderExists(at("new")));
    // fileExists is false for a folder, while pathExists, used below, covers both kinds.
    EXPECT_FALSE(platform::fileExists(at("new")));

    writeFile(at("a.txt"), "first");
    writeFile(at("b.txt"), "second");
    EXPECT_TRUE(platform::copyFile(at("a.txt"), at("new\\c.txt")));
    // The rename overwrites the existing target: b.txt ends up with a.txt's content, and a.txt is
    // gone.
    EXPECT_TRUE(platform::renameReplacing(at("a.txt"), at("b.txt")));
    EXPECT_EQ(readFile(at("b.txt")), "first");
    EXPECT_FALSE(platform::pathExists(at("a.txt")));
    EXPECT_EQ(readFile(at("new/c.txt")), "first");

    // writeFile creates the intermediate folders, giving deleteTree a nested tree to remove.
    writeFile(at("tree/deep/er/file.bin"), "x");
    writeFile(at("tree/top.txt"), "y");
    EXPECT_TRUE(platform::deleteTree(at("tree")));
    EXPECT_FALSE(platform::pathExists(at("tree")));
    EXPECT_TRUE(platform::deleteTree(at("tree"))); // nothing left is success
}

TEST_F(PlatformFilesTest, TextFilesAreReadWithLineEndsAsLfAndWithinTheLimit) {
    writeFile(at("list.txt"), "+ a 1\r\n#0,9\r\n");

    // CRLF line ends come back as LF.
    EXPECT_EQ(platform::readTextFile(at("list.txt"), 100), "+ a 1\n#0,9\n");
    // With a limit of 4, only the first four characters are returned.
    EXPECT_EQ(platform::readTextFile(at("list.txt"), 4), "+ a ");
    // A missing file yields nullopt, which is distinct from an empty text.
    EXPECT_EQ(platform::readTextFile(at("none.txt"), 100), std::nullopt);
}

TEST_F(PlatformFilesTest, EntriesAreFoundByWildcard) {
    writeFile(at("dumps/one.dmp"), "");
    writeFile(at("dumps/two.dmp"), "");
    // A leading dot does not hide a name from the wildcard. Results are bare names, and they are
    // sorted because no order is promised.
    writeFile(at("dumps/.hidden.dmp"), "");
    writeFile(at("dumps/notes.txt"), "");

    std::vector<std::string> found = platform::findEntries(at("dumps"), "*.dmp");
    std::sort(found.begin(), found.end());

    EXPECT_EQ(found, (std::vector<std::string>{".hidden.dmp", "one.dmp", "two.dmp"}));
}

TEST_F(PlatformFilesTest, ProfileFilesFollowTheWindowsRules) {
    const std::string ini = at("config\\preferences.ini");
    // The folder is never created.
    EXPECT_FALSE(platform::writeProfileString("Restart", "RestartCount", "1", ini));
    fs::create_directories(at("config"));
    // The section and key are lower-case in the file, so the mixed-case writes below must find
    // them without regard to case.
    writeFile(ini, "; kept comment\r\n[restart]\r\nrestartcount=7\r\nOther=x\r\n");

    ASSERT_TRUE(platform::writeProfileString("Restart", "RestartCount", "1", ini));
    ASSERT_TRUE(platform::writeProfileString("Restart", "LastResetTime", "1700000000", ini));

    // The value 1 proves the existing restartcount=7 was replaced in place rather than a second
    // key added.
    EXPECT_EQ(platform::profileInt("RESTART", "restartCOUNT", 0, ini), 1);
    EXPECT_EQ(platform::profileString("Restart", "other", "?", ini), "x");
    EXPECT_EQ(platform::profileString("Restart", "missing", "?", ini), "?");
    const std::string text = readFile(ini);
    EXPECT_NE(text.find("; kept comment"), std::string::npos) << text;
    // A new key is appended with the spelling the writer was given.
    EXPECT_NE(text.find("LastResetTime=1700000000"), std::string::npos) << text;
    // A key holding '=' is refused, as is a value holding a line break at 191, since either would
    // change the file's line structure.
    EXPECT_FALSE(platform::writeProfileString("Restart", "a=b", "1", ini));
    EXPECT_FALSE(platform::writeProfileString("Restart", "Key", "two\nlines", ini));
}

TEST_F(PlatformFilesTest, ProfileIntegersTakeTheLeadingNumber) {
    const std::string ini = at("numbers.ini");
    writeFile(ini, "[n]\nplain=42\nblanks=  12abc\nnegative=-1\nword=abc\nempty=\n"
                   "big=4294967297\n");
    struct Case {
        const char* key;
        int expected;
    };
    // Leading blanks are skipped and trailing letters ignored (12). Text and empty values give the
    // default 5. 4294967297 is 2^32 + 1, so it wraps to 1. A missing key gives the default.
    for (const Case& c : {Case{"plain", 42}, Case{"blanks", 12}, Case{"negative", -1},
                          Case{"word", 5}, Case{"empty", 5}, Case{"big", 1}, Case{"none", 5}})
        EXPECT_EQ(platform::profileInt("n", c.key, 5, ini), c.expected) << c.key;
    // A missing file also gives the default.
    EXPECT_EQ(platform::profileInt("n", "plain", 5, at("absent.ini")), 5);
}

TEST_F(PlatformFilesTest, TheProductVersionComesFromTheVersionResource) {
    // A built binary carries a version resource; a missing file and a file without resources both
    // give an empty string.
    EXPECT_EQ(platform::fileProductVersion((binFolder() / "mftapply.exe").string()), "0,9,0,0182");
    EXPECT_EQ(platform::fileProductVersion(at("absent.exe")), "");
    writeFile(at("plain.exe"), "MZ no resources");
    EXPECT_EQ(platform::fileProductVersion(at("plain.exe")), "");
}

TEST(PlatformTextTest, LocalTextFollowsTheAnsiCodePage) {
    // The test runs with the Chinese (GBK) code page, as the users' systems do.
    ASSERT_EQ(::GetACP(), 936u);
    const std::string gbk = "\xb2\xe2\xca\xd4"; // 测试

    EXPECT_EQ(platform::localToUtf8(gbk), "测试");
    EXPECT_EQ(platform::localToWide(gbk), std::wstring(L"\u6d4b\u8bd5"));
    EXPECT_EQ(platform::wideToLocal(L"\u6d4b\u8bd5"), gbk);
    // Text that cannot be represented whole in the code page gives nullopt rather than substituted
    // characters.
    EXPECT_EQ(platform::wideToLocal(L"\u00e9\u0416\U0001F600"), std::nullopt);
    // The bound is in bytes. "a" plus the first two-byte character is 3 bytes, and the next
    // character's lead byte would fill byte 4 without its trail, so it is dropped whole.
    EXPECT_EQ(platform::copyMultiByteBounded("a" + gbk, 4), "a\xb2\xe2");
    EXPECT_EQ(platform::copyMultiByteBounded("a" + gbk, 5), "a" + gbk);
    // The comparison is made on the multibyte text, where the ASCII "z" orders before the Chinese
    // text.
    EXPECT_LT(platform::compareMultiByte("z", gbk), 0);
}

} // namespace
} // namespace kelo::wintest
