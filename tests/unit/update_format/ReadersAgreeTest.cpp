#include "ClientSettings.h"
#include "FileList.h"
#include "MFTFileList.h"
#include "ReleaseDiff.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <string>

namespace {

bool launcherAccepts(const std::string& list) {
    QByteArray bytes(list.data(), static_cast<qsizetype>(list.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return MFTFileList::read(buffer, ClientSettings()).has_value();
}

bool applierAccepts(const std::string& list) {
    return kelo::installation::parseFileList(list).ok();
}

// The publisher sees paths as files of a release folder.
bool publisherAccepts(const std::string& path) {
    kelo::test::TempFolder folder{"kelo-readers"};
    std::filesystem::create_directories(folder.path() / "old");
    kelo::test::writeFile(folder.path() / "new" / path, "x");
    return kelo::publisher::compareReleases(folder.path() / "old", folder.path() / "new")
        .refusals.empty();
}

} // namespace

// One verdict per path from the launcher, the applier and the publisher, whatever the locale:
// a list the launcher stages is one the applier applies.
TEST(ReadersAgreeTest, OneVerdictPerPathInEveryReader) {
    struct Case {
        std::string path;
        bool accepted;
        bool isFileName; //!< can be a file in a release folder
    };
    const Case cases[] = {
        {"readme..txt", true, true},      {"声音/提示.wav", true, true},
        {"sub/dir/x.dat", true, true},    {"a:b.txt", false, true},
        {"a\tb.txt", false, true},        {"a\rb.txt", false, true},
        {"bad\xff.txt", false, true},     {"a\\b.txt", false, true},
        {"./mftapply.exe", false, false}, {"./mft_files.txt", false, false},
        {"sub//x.dat", false, false},     {"../x.dat", false, false},
        {"/etc/passwd", false, false},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        for (const Case& c : cases) {
            const std::string list = "+ " + c.path + " 1\n+ mft_info.txt 0\n#0,9,0,0190\n";
            EXPECT_EQ(launcherAccepts(list), c.accepted) << locale << " launcher: " << c.path;
            EXPECT_EQ(applierAccepts(list), c.accepted) << locale << " applier: " << c.path;
            if (c.isFileName) {
                EXPECT_EQ(publisherAccepts(c.path), c.accepted)
                    << locale << " publisher: " << c.path;
            }
        }
    }
    std::setlocale(LC_ALL, "C");
}

namespace {

constexpr char kChinesePath[] = "语音包/新的提示音.txt";
// The same path in GBK, as a server written for the ANSI code page serves it.
constexpr char kChinesePathInGbk[] =
    "\xD3\xEF\xD2\xF4\xB0\xFC/\xD0\xC2\xB5\xC4\xCC\xE1\xCA\xBE\xD2\xF4.txt";

std::optional<std::string> launcherPath(const std::string& list) {
    QByteArray bytes(list.data(), static_cast<qsizetype>(list.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<MFTFileList> read = MFTFileList::read(buffer, ClientSettings());
    if (!read)
        return std::nullopt;
    return read->entries.at(0).path.toStdString();
}

std::optional<std::string> applierPath(const std::string& list) {
    const auto reading = kelo::installation::parseFileList(list);
    if (!reading.ok())
        return std::nullopt;
    return reading.list.entries.at(0).path;
}

} // namespace

// A list that is valid UTF-8 is read as UTF-8, any other in the locale's 8-bit encoding (the
// ANSI code page); both readers see the same name, and the entry path rule applies to it.
TEST(ReadersAgreeTest, AListIsUtf8ElseTheLocalEncodingInEveryReader) {
    struct Case {
        const char* locale;
        std::string path; //!< as the list's bytes give it
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"zh_CN.GBK", kChinesePathInGbk, kChinesePath},
        {"zh_CN.GBK", kChinesePath, kChinesePath},
        {"C.UTF-8", kChinesePath, kChinesePath},
        {"C.UTF-8", kChinesePathInGbk, std::nullopt},
        {"C", kChinesePathInGbk, std::nullopt},
        // "..", decoded: the rule holds for the name, whatever its encoding.
        {"zh_CN.GBK", std::string(kChinesePathInGbk) + "/../../x.txt", std::nullopt},
        // A byte that is no character of GBK.
        {"zh_CN.GBK", "\xD3\xEF\xFF.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr)
            << c.locale << " is missing (scripts/install-deps.sh makes it)";
        const std::string list = "+ " + c.path + " 1\n+ mft_info.txt 0\n#0,9,0,0190\n";
        EXPECT_EQ(launcherPath(list), c.read) << c.locale << " launcher: " << c.path;
        EXPECT_EQ(applierPath(list), c.read) << c.locale << " applier: " << c.path;
    }
    std::setlocale(LC_ALL, "C");
}
