/*
 * Tests the profile-file functions. profileInt and profileString read a value by section and key
 * and fall back to a given default. writeProfileString changes or adds one entry and leaves every
 * other byte of the file as it was. Each test writes its file into the fixture's temporary folder,
 * then checks the values read back or the file's exact text. The cases cover case-insensitive
 * names, number parsing, line endings, a byte order mark, and texts the writer must refuse.
 */
#include "kelo/platform/ProfileFile.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <cstdint>
#include <gtest/gtest.h>

using namespace kelo::platform;
using kelo::test::readFile;
using kelo::test::TempFolder;
using kelo::test::writeFile;

namespace {

// Each key exercises one parsing rule: spaces around "=", a value too large for int, trailing
// junk, surrounding blanks, quotes, a plus sign, and values with no digits.
const char* const preferences = "; written by hand\n"
                                "[FaultSender]\n"
                                "RestartCount = 2\n"
                                "LastResetTime=4000000000\n"
                                "Negative=-12abc\n"
                                "Blanks=   42  \n"
                                "Word=abc\n"
                                "Quoted=\"7\"\n"
                                "Plus=+5\n"
                                "Empty=\n"
                                "Sign=-\n"
                                "\n"
                                "[Other]\n"
                                "RestartCount=9\n";

// Each test gets its own temporary folder, and path() names a file inside it, preferences.ini by
// default.
class ProfileFileTest : public ::testing::Test {
protected:
    std::string path(const char* name = "preferences.ini") const {
        return (folder_.path() / name).string();
    }
    TempFolder folder_;
};

} // namespace

TEST_F(ProfileFileTest, ReadsIntegersByTheNativeRules) {
    writeFile(path(), preferences);
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    // Blanks and Quoted show that surrounding spaces and double quotes are dropped before the
    // digits are read.
    const Case cases[] = {
        {"FaultSender", "RestartCount", 2},
        {"faultsender", "RESTARTCOUNT", 2}, // names compare ignoring case
        {"FaultSender", "Negative", -12},   // leading digits after the sign
        {"FaultSender", "Blanks", 42},
        {"FaultSender", "Quoted", 7},
        {"FaultSender", "Plus", 5},
        {"FaultSender", "Word", -1}, // no number: the default
        {"FaultSender", "Empty", -1},
        {"FaultSender", "Sign", -1},
        {"FaultSender", "Missing", -1},
        {"Missing", "RestartCount", -1},
        {"Other", "RestartCount", 9},
    };
    // A default of -1 separates an absent or unreadable number from every value the file holds.
    for (const Case& c : cases)
        EXPECT_EQ(profileInt(c.section, c.key, -1, path()), c.expected)
            << c.section << "/" << c.key;

    // Large values wrap in 32 bits, so a caller may read them as unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(profileInt("FaultSender", "LastResetTime", 0, path())),
              4000000000u);
    // A missing file gives the default rather than failing.
    EXPECT_EQ(profileInt("FaultSender", "RestartCount", 0, path("missing.ini")), 0);
    EXPECT_EQ(profileString("faultsender", "word", "none", path()), "abc");
    EXPECT_EQ(profileString("FaultSender", "Missing", "none", path()), "none");
}

TEST_F(ProfileFileTest, WritingAnExistingKeyChangesOnlyItsValue) {
    writeFile(path(), preferences);
    // Lower-case names still find the existing section and key.
    ASSERT_TRUE(writeProfileString("faultsender", "restartcount", "3", path()));

    std::string expected = preferences;
    // "RestartCount = 2" is 16 characters long. The key and the space before "=" keep their
    // original spelling, and only the value text after "=" is replaced, so " 2" becomes "3".
    expected.replace(expected.find("RestartCount = 2"), 16, "RestartCount =3");
    EXPECT_EQ(readFile(path()), expected);
    EXPECT_EQ(profileInt("FaultSender", "RestartCount", 0, path()), 3);
    // The same key in [Other] is left alone.
    EXPECT_EQ(profileInt("Other", "RestartCount", 0, path()), 9);
}

TEST_F(ProfileFileTest, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEnd) {
    writeFile(path(), preferences);
    ASSERT_TRUE(writeProfileString("FaultSender", "LastRestartTime", "1700000000", path()));
    ASSERT_TRUE(writeProfileString("New", "Key", "value", path()));

    std::string expected = preferences;
    // find("\n[Other]") hits the blank line that ends [FaultSender], so the new key goes after
    // "Sign=-" and before that blank line. The new section is appended at the very end with no
    // blank line before it.
    expected.insert(expected.find("\n[Other]"), "LastRestartTime=1700000000\n");
    expected += "[New]\nKey=value\n";
    EXPECT_EQ(readFile(path()), expected);
}

TEST_F(ProfileFileTest, KeepsTheFilesLineEndingsAndLastLine) {
    // The last line has no line end, so appending to [B] first gives "y=2" a CR LF. Every added
    // line uses CR LF like the rest of the file.
    writeFile(path(), "[A]\r\nx=1\r\n[B]\r\ny=2");
    ASSERT_TRUE(writeProfileString("B", "z", "3", path()));
    ASSERT_TRUE(writeProfileString("A", "w", "4", path()));
    EXPECT_EQ(readFile(path()), "[A]\r\nx=1\r\nw=4\r\n[B]\r\ny=2\r\nz=3\r\n");
}

// Files from Windows installations end their lines with CR LF.
TEST_F(ProfileFileTest, ReadsAndRewritesCrLfFilesWithoutStrayCarriageReturns) {
    writeFile(path(), "[FaultSender]\r\nRestartCount=1\r\nQuoted=\"abc\"\r\nLastResetTime=5\r\n");
    // The value comes back without its quotes or the trailing CR.
    EXPECT_EQ(profileString("FaultSender", "Quoted", "none", path()), "abc");

    ASSERT_TRUE(writeProfileString("FaultSender", "RestartCount", "2", path()));
    EXPECT_EQ(readFile(path()),
              "[FaultSender]\r\nRestartCount=2\r\nQuoted=\"abc\"\r\nLastResetTime=5\r\n");
}

// Notepad opens a file it saved as UTF-8 with a byte order mark; on a later line the same bytes
// are part of a name, so that line is no section.
TEST_F(ProfileFileTest, OnlyTheFirstLineMayOpenWithAByteOrderMark) {
    writeFile(path(), "\xEF\xBB\xBF[FaultSender]\nRestartCount=4\n\xEF\xBB\xBF[Other]\nLast=5\n");
    EXPECT_EQ(profileInt("FaultSender", "RestartCount", 0, path()), 4);
    EXPECT_EQ(profileInt("FaultSender", "Last", 0, path()), 5);
    // A BOM on a later line stops that line from being a section header, so Last belongs to
    // [FaultSender] and [Other] holds nothing.
    EXPECT_EQ(profileInt("Other", "Last", 0, path()), 0);

    // Rewriting keeps both BOMs exactly where they were.
    ASSERT_TRUE(writeProfileString("FaultSender", "RestartCount", "6", path()));
    EXPECT_EQ(readFile(path()),
              "\xEF\xBB\xBF[FaultSender]\nRestartCount=6\n\xEF\xBB\xBF[Other]\nLast=5\n");
}

TEST_F(ProfileFileTest, CreatesTheFileButNeverTheFolder) {
    ASSERT_TRUE(writeProfileString("FaultSender", "RestartCount", "0", path()));
    // With no file present, the section and key are written as a new file with LF line endings.
    EXPECT_EQ(readFile(path()), "[FaultSender]\nRestartCount=0\n");

    const std::string inMissingFolder = (folder_.path() / "config" / "preferences.ini").string();
    EXPECT_FALSE(writeProfileString("FaultSender", "RestartCount", "0", inMissingFolder));
    // The failed write must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "config"));
}

TEST_F(ProfileFileTest, RefusesTextsThatWouldBreakTheFile) {
    writeFile(path(), preferences);
    // A newline in the value, "=" in the key, or "]" in the section would change how the file
    // parses. Each of these writes is refused and the file stays unchanged.
    EXPECT_FALSE(writeProfileString("FaultSender", "RestartCount", "1\n[Other]", path()));
    EXPECT_FALSE(writeProfileString("FaultSender", "Restart=Count", "1", path()));
    EXPECT_FALSE(writeProfileString("Fault]Sender", "RestartCount", "1", path()));
    EXPECT_EQ(readFile(path()), preferences);
}
