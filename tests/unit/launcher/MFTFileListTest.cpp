#include "MFTFileList.h"
#include "ClientSettings.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

std::optional<MFTFileList> readList(const QByteArray& text) {
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return MFTFileList::read(buffer, ClientSettings());
}

TEST(MFTFileList, ReadsEntriesUpToTheVersionLineAndSumsTheAddedSizes) {
    const auto list = readList("+ KeloTalk.exe 100\r\n"
                               "- old/gone.dll 999\n"
                               "+ sub/dir/x.dat 300\n"
                               "+ last.txt 600\n"
                               "#0,9,0,0190\n"
                               "anything after the version line\n");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 4);
    EXPECT_EQ(list->entries[0].path, QStringLiteral("KeloTalk.exe"));
    EXPECT_EQ(list->entries[1].action, QStringLiteral("-"));
    EXPECT_EQ(list->entries[2].path, QStringLiteral("sub/dir/x.dat"));
    EXPECT_EQ(list->entries[3].size, 600);
    EXPECT_EQ(list->totalBytes, 1000);
}

TEST(MFTFileList, EndOfFileEndsAListWithoutVersionLine) {
    const auto list = readList("+ a 1\n+ b x\n");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 2);
    EXPECT_EQ(list->entries[1].size, 0); // not a number
    EXPECT_TRUE(readList("")->entries.isEmpty());
}

TEST(MFTFileList, RejectsMalformedLinesAndUnsafePaths) {
    const char* lists[] = {
        "+ a 1\n\n+ b 2\n#v\n",       // empty line
        "+  a 1\n+ b 2\n#v\n",        // two spaces
        " + a 1\n+ b 2\n#v\n",        // leading space
        "+ a 1 \n+ b 2\n#v\n",        // trailing space
        "+ a 1 extra\n+ b 2\n#v\n",   // four fields
        "+ a\n+ b 2\n#v\n",           // two fields
        "+ /etc/passwd 1\n+ b 2\n",   // absolute
        "+ ../a 1\n+ b 2\n",          // climbs out
        "+ sub/../../a 1\n+ b 2\n",   // climbs out further down
        "+ sub\\a 1\n+ b 2\n",        // backslash
        "+ C:/a 1\n+ b 2\n",          // drive letter
        "+ mft_files.txt 1\n+ b 2\n", // would replace the staged list
        " + a\n+ b 2\n#v\n",          // leading space, three fields: the applier reads "+ a"
        "+ a \n+ b 2\n#v\n",          // trailing space, three fields
        "+ a -1\n+ b 2\n#v\n",        // negative size
        "- a -2147483648\n+ b 2\n"    // negative size of a removal
    };
    for (const char* text : lists)
        EXPECT_FALSE(readList(text)) << text;
    EXPECT_FALSE(readList(QByteArray("+ a\0b 1\n+ b 2\n", 14)));
}

} // namespace
