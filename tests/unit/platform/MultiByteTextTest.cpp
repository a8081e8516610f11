/*
 * Tests the multibyte text helpers under the current C locale: SetUp switches it to C.UTF-8 and
 * TearDown returns it to "C", because every result here depends on the locale's encoding.
 */
#include "kelo/platform/MultiByteText.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace kelo::platform;

namespace {

class MultiByteTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

} // namespace

TEST_F(MultiByteTextTest, BoundedCopyNeverCutsACharacter) {
    const std::string text = "a中文b"; // 1 + 3 + 3 + 1 bytes
    struct Case {
        std::size_t maxBytes;
        std::string expected;
    };
    // For example, with 6 bytes allowed, "a" and 中 take 4 bytes, and 文 would make 7, so the copy
    // stops at "a中".
    const Case cases[] = {{0, ""},    {1, "a"},     {3, "a"},      {4, "a中"},
                          {6, "a中"}, {7, "a中文"}, {8, "a中文b"}, {100, "a中文b"}};
    for (const Case& c : cases)
        EXPECT_EQ(copyMultiByteBounded(text, c.maxBytes), c.expected) << c.maxBytes;

    // Bytes that form no character count one by one; the copy ends at a NUL.
    EXPECT_EQ(copyMultiByteBounded("\xff\xfe"
                                   "abc",
                                   3),
              "\xff\xfe"
              "a");
    // The copy stops at the NUL even though the string holds 5 bytes and the bound is 10.
    EXPECT_EQ(copyMultiByteBounded(std::string("ab\0cd", 5), 10), "ab");
}

TEST_F(MultiByteTextTest, ComparesByCharacterCode) {
    EXPECT_LT(compareMultiByte("20240101-120000.dat", "20240101-120001.dat"), 0);
    EXPECT_GT(compareMultiByte("b", "a"), 0);
    EXPECT_EQ(compareMultiByte("中", "中"), 0);
    // The order follows character codes: z is ASCII, and 中 is far above it.
    EXPECT_LT(compareMultiByte("z", "中"), 0) << "multibyte characters sort above ASCII";
    EXPECT_LT(compareMultiByte("", "a"), 0);
    EXPECT_LT(compareMultiByte("A", "a"), 0) << "case-sensitive";
}

TEST_F(MultiByteTextTest, LocalTextInAUtf8LocaleIsAlreadyUtf8) {
    EXPECT_EQ(localToUtf8("无法读取更新信息文件 ！"), "无法读取更新信息文件 ！");
}

TEST_F(MultiByteTextTest, WideFormRoundTripsFailsOnBrokenTextAndCountsUtf16Units) {
    EXPECT_EQ(localToWide("a中😀"), std::wstring(L"a中😀"));
    EXPECT_EQ(wideToLocal(L"a中😀"), "a中😀");
    // a and 中 take one unit each and 😀 takes a pair, which makes 4.
    EXPECT_EQ(utf16Length(L"a中😀"), 4u) << "a character beyond U+FFFF takes two units";
    EXPECT_EQ(localToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));

    EXPECT_EQ(localToWide("\xff"), std::nullopt);
    EXPECT_EQ(localToWide("a\xe4\xb8"), std::nullopt) << "a character cut short";
    // A lone high surrogate has no local form.
    EXPECT_EQ(wideToLocal(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
}
