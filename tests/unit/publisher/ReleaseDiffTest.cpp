/*
 * Tests compareReleases and fileListText. Each case builds an old and a new release tree in a
 * temporary folder, compares them, and checks either the exact file list text or the refusals.
 * Trees are maps from relative path to content, so make walks them in sorted key order. Every test
 * runs under the C.UTF-8 locale, which the non-ASCII and not-UTF-8 name cases depend on, and the
 * locale is reset to "C" afterwards.
 */
#include "ReleaseDiff.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using kelo::publisher::compareReleases;
using kelo::publisher::fileListText;

namespace {

using Tree = std::map<std::string, std::string>; // path → content; a trailing "/" is a folder

class ReleaseDiffTest : public ::testing::Test {
protected:
    // ASSERT_NE fails the test at once if C.UTF-8 cannot be set, rather than running the name
    // cases under another locale.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Keys ending in "/" become folders, so "empty/" makes an empty folder; every other key
    // becomes a file holding its content.
    void make(const fs::path& root, const Tree& tree) const {
        fs::create_directories(root);
        for (const auto& [path, content] : tree) {
            if (path.ends_with('/'))
                fs::create_directories(root / path);
            else
                kelo::test::writeFile(root / path, content);
        }
    }
    // Both trees go under the same fixture folder as old and new, so a second call in one test
    // would add to the trees already there.
    kelo::publisher::ReleaseDiff compare(const Tree& before, const Tree& after) {
        make(folder_.path() / "old", before);
        make(folder_.path() / "new", after);
        return compareReleases(folder_.path() / "old", folder_.path() / "new");
    }
    fs::path newRoot() const { return folder_.path() / "new"; }

    kelo::test::TempFolder folder_{"kelo-diff"};
};

struct ListCase {
    const char* name;
    Tree before;
    Tree after;
    std::string list;
};

class FileListOfTreesTest : public ReleaseDiffTest,
                            public ::testing::WithParamInterface<ListCase> {};

// Refusals are asserted empty first, so a refused name reports its path and reason instead of a
// mismatched list; "0,9,0,0190" is the version on the closing line.
TEST_P(FileListOfTreesTest, WritesRemovalsThenAdditionsThenTheClosingLines) {
    const auto diff = compare(GetParam().before, GetParam().after);
    ASSERT_TRUE(diff.refusals.empty())
        << diff.refusals.front().path << ": " << diff.refusals.front().reason;
    EXPECT_EQ(fileListText(diff.entries, "0,9,0,0190"), GetParam().list);
}

// In ChangeAddRemove, old/gone.txt is listed as removed with size 0. Changed or new files carry
// their new byte sizes: "client 190!" is 11, "applier 2" is 9 and "12345" is 5. same.dll and the
// empty folder are absent, and mft_info.txt and the # version line close the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileListOfTreesTest,
    ::testing::Values(
        ListCase{"ChangeAddRemove",
                 {{"KeloTalk.exe", "client 182"},
                  {"same.dll", "same"},
                  {"old/gone.txt", "gone"},
                  {"mftapply.exe", "applier 1"}},
                 {{"KeloTalk.exe", "client 190!"},
                  {"same.dll", "same"},
                  {"voice/packs/new.wav", "12345"},
                  {"mftapply.exe", "applier 2"},
                  {"empty/", ""}},
                 "- old/gone.txt 0\n"
                 "+ KeloTalk.exe 11\n"
                 "+ mftapply.exe 9\n"
                 "+ voice/packs/new.wav 5\n"
                 "+ mft_info.txt 0\n"
                 "#0,9,0,0190\n"},
        ListCase{"SameSizeOtherContent",
                 {{"a.txt", "aaaa"}},
                 {{"a.txt", "aaab"}},
                 "+ a.txt 4\n+ mft_info.txt 0\n#0,9,0,0190\n"},
        ListCase{"EmptyNewFile",
                 {},
                 {{"zero.dat", ""}},
                 "+ zero.dat 0\n+ mft_info.txt 0\n#0,9,0,0190\n"},
        // The removal comes first, so the applier can make the folder where the file was.
        ListCase{"FileBecomesFolder",
                 {{"data", "a file"}},
                 {{"data/inner.txt", "inner"}},
                 "- data 0\n+ data/inner.txt 5\n+ mft_info.txt 0\n#0,9,0,0190\n"},
        ListCase{"Unchanged", {{"a", "1"}}, {{"a", "1"}}, "+ mft_info.txt 0\n#0,9,0,0190\n"},
        ListCase{"NonAsciiName",
                 {},
                 {{"声音/提示.wav", "ding"}},
                 "+ 声音/提示.wav 4\n+ mft_info.txt 0\n#0,9,0,0190\n"}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    Tree before;
    Tree after;
    std::string refusedPath;
};

class RefusedTreesTest : public ReleaseDiffTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedTreesTest, RefusesTheFileAndSaysWhy) {
    const auto diff = compare(GetParam().before, GetParam().after);
    ASSERT_EQ(diff.refusals.size(), 1u);
    EXPECT_EQ(diff.refusals[0].path, GetParam().refusedPath);
    EXPECT_FALSE(diff.refusals[0].reason.empty());
}

// 200 'd's, a slash and 59 'f's make 260 characters, the length the TooLong case expects to be
// refused.
const std::string kLongPath = std::string(200, 'd') + "/" + std::string(59, 'f'); // 260

// Each case expects exactly one refusal. In Blank, ok.txt sits beside the bad name, so only the
// bad path may be reported. RemovedUnsafeName shows that names in the old tree are checked too,
// and FolderBecomesFile refuses data.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTreesTest,
    ::testing::Values(
        RefusalCase{"Blank", {}, {{"my file.txt", "x"}, {"ok.txt", "x"}}, "my file.txt"},
        RefusalCase{"Hash", {}, {{"a#b.txt", "x"}}, "a#b.txt"},
        RefusalCase{"Tab", {}, {{"a\tb", "x"}}, "a\tb"},
        RefusalCase{"Backslash", {}, {{"a\\b", "x"}}, "a\\b"},
        RefusalCase{"Colon", {}, {{"c:x", "x"}}, "c:x"},
        RefusalCase{"LineBreak", {}, {{"a\nb", "x"}}, "a\nb"},
        RefusalCase{"NotUtf8", {}, {{"bad\xff.txt", "x"}}, "bad\xff.txt"},
        RefusalCase{"TooLong", {}, {{kLongPath, "x"}}, kLongPath},
        RefusalCase{"SecondFileList", {}, {{"sub/mft_files.txt", "x"}}, "sub/mft_files.txt"},
        RefusalCase{"StagingFolder", {}, {{"mftapply/x.dll", "x"}}, "mftapply/x.dll"},
        RefusalCase{"RemovedUnsafeName", {{"old name.txt", "x"}}, {{"a", "1"}}, "old name.txt"},
        RefusalCase{"FolderBecomesFile", {{"data/x", "1"}}, {{"data", "now a file"}}, "data"}),
    [](const auto& info) { return info.param.name; });

// A file symlink, a folder symlink to /etc and a FIFO are each refused while target.txt is not;
// the expected list is in path order.
TEST_F(ReleaseDiffTest, RefusesLinksAndOtherNonRegularFiles) {
    make(folder_.path() / "old", {});
    make(newRoot(), {{"target.txt", "x"}});
    fs::create_symlink("target.txt", newRoot() / "link.txt");
    fs::create_directory_symlink("/etc", newRoot() / "etc");
    // mkfifo returns 0 on success; the assert stops the test if the pipe could not be made.
    ASSERT_EQ(::mkfifo((newRoot() / "pipe").c_str(), 0644), 0);

    const auto diff = compareReleases(folder_.path() / "old", newRoot());

    std::vector<std::string> refused;
    for (const auto& refusal : diff.refusals)
        refused.push_back(refusal.path);
    EXPECT_EQ(refused, (std::vector<std::string>{"etc", "link.txt", "pipe"}));
}

} // namespace
