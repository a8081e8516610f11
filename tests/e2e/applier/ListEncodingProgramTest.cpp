/*
 * Runs the mftapply.exe applier under a GBK locale against a staged update list that spells a
 * Chinese file name either in UTF-8 or in the locale's encoding. It checks that the file lands
 * under its proper name and that the recorded version rises. Each case stages the file and the
 * list, starts the program with LC_ALL set, and reads back the install folder and the config
 * store.
 */
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempInstallFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

// The staged file is always written under this UTF-8 name; only the list's spelling of it varies
// between cases.
constexpr char kChineseFile[] = "语音包/新的提示音.txt";

struct ListEncoding {
    const char* name;
    std::string path; //!< the Chinese file's path as the list's bytes give it
};

// mftapply.exe in a Chinese 8-bit locale (GBK, as the ANSI code page of the users' systems),
// given a list in that encoding or in UTF-8.
class ListEncodingProgramTest : public ::testing::TestWithParam<ListEncoding> {
protected:
    void SetUp() override {
        install_.copyProgram("mftapply.exe");
        install_.writeFile("StartKelo.exe",
                           "#!/bin/sh\necho started > \"$(dirname \"$0\")/launcher.started\"\n");
        fs::permissions(install_.file("StartKelo.exe"), fs::perms(0755));
        writeFile(install_.configHome() / "Orvent/Kelo.conf",
                  "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    }

    kelo::test::TempInstallFolder install_;
};

TEST_P(ListEncodingProgramTest, InstallsTheChineseFileUnderItsName) {
    install_.writeFile(std::string("mftapply/") + kChineseFile, "新的提示音\n");
    // The 16 is the content's byte size in UTF-8: five three-byte characters plus the newline.
    // Lines end in CRLF, and the trailing line carries the target version.
    install_.writeFile("mftapply/mft_files.txt",
                       "+ " + GetParam().path + " 16\r\n+ mft_info.txt 0\r\n#0,9,0,0190\r\n");
    kelo::test::ChildProcessOptions options = install_.processOptions();
    // Setting only this variable is what puts the child in the GBK locale; the parent's own locale
    // is left alone.
    options.environment["LC_ALL"] = "zh_CN.GBK";
    kelo::test::ChildProcess applier(install_.file("mftapply.exe"), options);

    EXPECT_EQ(applier.waitForExit(60000), 1) << applier.standardError();
    EXPECT_EQ(applier.standardError(), "");
    EXPECT_EQ(install_.readFile(kChineseFile), "新的提示音\n");
    EXPECT_NE(readFile(install_.configHome() / "Orvent/Kelo.conf").find("0,9,0,0190"),
              std::string::npos);
}

// Each case's name field becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListEncodingProgramTest,
    ::testing::Values(ListEncoding{"Utf8", kChineseFile},
                      ListEncoding{"Gbk", "\xD3\xEF\xD2\xF4\xB0\xFC/"
                                          "\xD0\xC2\xB5\xC4\xCC\xE1\xCA\xBE\xD2\xF4.txt"}),
    [](const auto& info) { return info.param.name; });

} // namespace
