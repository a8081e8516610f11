/*
 * Checks parseFileList() on field splitting, the version line, exact size and count limits, and
 * rejection of the whole list for each FileListProblem, then entryPathProblem() and textModeOf().
 * The fixture switches to the C.UTF-8 locale so that multibyte text such as 字 is read as
 * characters, and sets "C" back afterwards.
 */
#include "FileList.h"

#include "kelo/platform/FileSystem.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

using kelo::installation::FileListProblem;
using kelo::installation::parseFileList;

namespace {

class FileListTest : public ::testing::Test {
protected:
    // Without C.UTF-8 the test fails here instead of running the character-length checks under
    // another locale.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST_F(FileListTest, ReadsFieldsByTheApplierRules) {
    // Blank lines are skipped, leading spaces and fields past the third ignored, a missing size
    // gives "", and reading stops at the version line, so after.txt is no entry: four entries in
    // all.
    const auto reading = parseFileList("\n"
                                       "+ KeloTalk.exe 120\n"
                                       "   -    old/gone.dll   7  extra fields\n"
                                       "\n"
                                       "+ 声音/提示.wav\n"
                                       "+ last.txt 0\n"
                                       "#0,9,0,0190\n"
                                       "+ after.txt 1\n");
    ASSERT_TRUE(reading.ok()) << describe(reading.problem);
    const auto& e = reading.list.entries;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].action, "+");
    EXPECT_EQ(e[0].path, "KeloTalk.exe");
    EXPECT_EQ(e[0].size, "120");
    EXPECT_EQ(e[1].action, "-");
    EXPECT_EQ(e[1].path, "old/gone.dll");
    EXPECT_EQ(e[1].size, "7");
    EXPECT_EQ(e[2].path, "声音/提示.wav");
    EXPECT_EQ(e[2].size, "");
    EXPECT_EQ(e[3].path, "last.txt");
    EXPECT_EQ(reading.list.version, "0,9,0,0190");
}

TEST_F(FileListTest, VersionIsTheVersionLineFromItsSecondCharacter) {
    EXPECT_EQ(parseFileList("#0,9,0,0190").list.version, "0,9,0,0190");
    // The first character is dropped whatever it is; 版 is one character of three bytes, so "版#1"
    // still gives "#1".
    EXPECT_EQ(parseFileList("v#1").list.version, "#1");
    EXPECT_EQ(parseFileList("版#1").list.version, "#1");
    EXPECT_EQ(parseFileList("#").list.version, "");
    EXPECT_TRUE(parseFileList("#0,9,0,0190").list.entries.empty());
}

TEST_F(FileListTest, LimitsAreKeptExactly) {
    const std::string path259 = repeat("a", 259);
    // Every limit reached exactly: 2047 + 1 = 2048 entries, a 259-character path, a 15-digit size
    // and a 15-character version; the rejected cases go one past each.
    const auto atLimits = parseFileList(repeat("- x 1\n", 2047) + "+ " + path259 + " " +
                                        repeat("9", 15) + "\n#" + repeat("v", 15));
    ASSERT_TRUE(atLimits.ok()) << describe(atLimits.problem);
    ASSERT_EQ(atLimits.list.entries.size(), 2048u);
    EXPECT_EQ(atLimits.list.entries.back().path, path259);

    // "#1\n" is 3 bytes, so 3 + 61436 = 61439 bytes pass and one more byte is TooLarge.
    const std::string justSmallEnough = "#1\n" + repeat("x", 61439 - 3);
    EXPECT_TRUE(parseFileList(justSmallEnough).ok());
    EXPECT_EQ(parseFileList(justSmallEnough + "x").problem, FileListProblem::TooLarge);

    // 259 characters of three bytes each are far more than 259 bytes.
    EXPECT_TRUE(parseFileList("+ " + repeat("字", 259) + " 1\n#1").ok());
}

struct RejectedCase {
    const char* name;
    std::string text;
    FileListProblem problem;
};

// Derives from FileListTest, so each case runs under the same locale.
class RejectedListTest : public FileListTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedListTest, RejectsTheWholeList) {
    const auto reading = parseFileList(GetParam().text);
    EXPECT_EQ(reading.problem, GetParam().problem) << describe(reading.problem);
    // Any problem leaves no entries at all, never a partial list.
    EXPECT_TRUE(reading.list.entries.empty());
}

// TooLarge is 6143 × 10 bytes plus the 12-byte version line, 61442 bytes; the NUL case gives its
// length, 10, so the string keeps the byte after the NUL; BadLastEntry shows the last entry is
// checked too; each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedListTest,
    ::testing::Values(
        RejectedCase{"Empty", "", FileListProblem::NoVersionLine},
        RejectedCase{"NoVersionLine", "+ a.txt 1\n+ b.txt 2\n", FileListProblem::NoVersionLine},
        RejectedCase{"TooLarge", repeat("+ a.txt 1\n", 6143) + "#0,9,0,0190\n",
                     FileListProblem::TooLarge},
        RejectedCase{"TooManyEntries", repeat("- x 1\n", 2049) + "#1",
                     FileListProblem::TooManyEntries},
        RejectedCase{"NulBeforeVersion", std::string("+ a\0b 1\n#1", 10),
                     FileListProblem::ContainsNul},
        RejectedCase{"InvalidText", "+ \xff\xfe.txt 1\n#1", FileListProblem::NotText},
        RejectedCase{"OneField", "+ a.txt 1\n+\n#1", FileListProblem::TooFewFields},
        RejectedCase{"OnlyBlanks", "   \n#1", FileListProblem::TooFewFields},
        RejectedCase{"LongAction", "++ a.txt 1\n#1", FileListProblem::ActionTooLong},
        RejectedCase{"LongPath", "+ " + repeat("a", 260) + " 1\n#1", FileListProblem::PathTooLong},
        RejectedCase{"LongSize", "+ a.txt " + repeat("1", 16) + "\n#1",
                     FileListProblem::SizeTooLong},
        RejectedCase{"LongVersion", "+ a.txt 1\n#" + repeat("1", 16),
                     FileListProblem::VersionTooLong},
        RejectedCase{"ParentFolder", "+ ../outside.txt 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"NestedParent", "- sub/../../x 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"Absolute", "+ /etc/passwd 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"Backslash", "+ a\\..\\b 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"DriveLetter", "- C:/x 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"BadLastEntry", "+ a 1\n+ ../x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"ControlCharacter", "+ a\tb 1\n+ x 1\n#1", FileListProblem::UnsafePath},
        RejectedCase{"DotComponent", "+ ./mftapply.exe 1\n+ x 1\n#1", FileListProblem::UnsafePath}),
    [](const auto& info) { return info.param.name; });

TEST(EntryPathProblemTest, LengthFirstThenTheSharedRule) {
    using kelo::installation::entryPathProblem;
    // "readme..txt" passes while "sub/../../x" fails, so ".." is refused only as a whole path
    // component.
    EXPECT_EQ(entryPathProblem("data/voice/a.wav"), FileListProblem::None);
    EXPECT_EQ(entryPathProblem("readme..txt"), FileListProblem::None);
    // 260 three-byte characters give PathTooLong, not UnsafePath: length is checked first, and
    // counted in characters.
    EXPECT_EQ(entryPathProblem(repeat("字", 260)), FileListProblem::PathTooLong);
    EXPECT_EQ(entryPathProblem("a b"), FileListProblem::UnsafePath);
    EXPECT_EQ(entryPathProblem(""), FileListProblem::UnsafePath);
}

// The applier reads the list once, as bytes for the signature check; the text it parses from
// them must be what a text-mode read of the file gives.
TEST(TextModeOf, GivesWhatATextModeReadOfTheFileGives) {
    kelo::test::TempFolder folder;
    // CRLF pairs, lone CRs, and sizes around the 61439-byte limit (61440 bytes plus CRLF, 140000
    // bytes of CRLF) are written to a file and compared with readTextFile() under the same limit.
    const std::string cases[] = {
        "+ a 1\r\n+ b 2\r\n#0,9,0,0190\r\n",
        "lone\rcarriage\r\rreturns\r",
        "\r\n\r\n\r",
        repeat("+ a 1\r\n", 10000),
        repeat("x", 61439) + "\r\n",
        repeat("x", 61440) + "\r\n",
        repeat("\r\n", 70000),
    };
    for (const std::string& bytes : cases) {
        const std::filesystem::path file = folder.path() / "mft_files.txt";
        kelo::test::writeFile(file, bytes);
        // Only the first 40 bytes are printed on a mismatch, since some cases run to many
        // kilobytes.
        EXPECT_EQ(
            kelo::installation::textModeOf(bytes, kelo::installation::kMaxFileListBytes),
            kelo::platform::readTextFile(file.string(), kelo::installation::kMaxFileListBytes))
            << bytes.substr(0, 40);
    }
}

} // namespace
