#include "kelo/platform/ProductVersion.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

using namespace kelo::platform;
using kelo::test::TempFolder;

TEST(ProductVersion, ReadsTheVersionNoteOfAnExecutable) {
    EXPECT_EQ(fileProductVersion(KELO_TEST_CHILD), "1,2,3,0456");
}

TEST(ProductVersion, IsEmptyForFilesThatCarryNone) {
    TempFolder folder;
    const std::string bytes = kelo::test::readFile(KELO_TEST_CHILD);
    kelo::test::writeFile(folder.path() / "plain.txt", "just text");
    kelo::test::writeFile(folder.path() / "script.sh", "#!/bin/sh\necho 1,2,3,0456\n");
    kelo::test::writeFile(folder.path() / "empty", "");
    // Cut inside the tables: the offsets then point beyond the end of the file.
    kelo::test::writeFile(folder.path() / "truncated", bytes.substr(0, 100));
    kelo::test::writeFile(folder.path() / "half", bytes.substr(0, bytes.size() / 2));

    for (const char* name : {"plain.txt", "script.sh", "empty", "truncated", "half", "missing"})
        EXPECT_EQ(fileProductVersion((folder.path() / name).string()), "") << name;
    EXPECT_EQ(fileProductVersion(folder.path().string()), "") << "a folder";
    EXPECT_EQ(fileProductVersion("/bin/sh"), "") << "an executable without the note";
}
