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
