/*
 * Table tests for entryPathProblem, which reports why an update list may not name a path, and for
 * isVersionString, which accepts only the launcher's four-part version form.
 */
#include "EntryPathRule.h"
#include "VersionPattern.h"

#include <gtest/gtest.h>

using kelo::update_format::entryPathProblem;
using kelo::update_format::isVersionString;

TEST(EntryPathRuleTest, OneVerdictPerPath) {
    // The length limit counts UTF-16 units, not bytes: 259 'a' pass and 260 fail. "字" is 3 bytes
    // but one unit, so putting it in place of three 'a' leaves 257 units. 130 + 3 × 2 + 124 = 260
    // units, which fails.
    const std::string units259(259, 'a');
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"KeloTalk.exe", true},
        {"sub/dir/file.dll", true},
        {"readme..txt", true},
        {"..hidden", true},
        {".config/x", true},
        {"声音/提示.wav", true},
        {units259, true},
        {std::string(259, 'a').replace(0, 3, "字"), true}, // 257 units
        {"", false},
        {units259 + "a", false},
        {std::string(130, 'a') + "😀😀😀" + std::string(124, 'b'), false}, // 2 units each
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"./mftapply.exe", false},
        {"./mft_files.txt", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/", false},
        {"a\\b", false},
        {"a:b.txt", false},
        {"C:/x", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\rb", false},
        {"a\x7f", false},
        {"a b", false},
        {"a#b", false},
        {"\xff\xfe", false},
        {"\xc0\xaf", false},     // overlong "/"
        {"\xed\xa0\x80", false}, // a surrogate
        {"\xe5\xa3", false},     // cut short
    };
    // A path counts as accepted exactly when entryPathProblem returns no problem.
    for (const Case& c : cases)
        EXPECT_EQ(!entryPathProblem(c.path).has_value(), c.accepted) << "\"" << c.path << "\"";
}

TEST(VersionPatternTest, OnlyTheLaunchersVersionForm) {
    // Refused: empty text, a three- or five-digit last part, a two-digit first part, dots, a
    // leading space, a trailing CR, a letter, and a leading '#'.
    for (const char* good : {"0,9,0,0190", "9,9,9,0000", "1,2,3,4567"})
        EXPECT_TRUE(isVersionString(good)) << good;
    for (const char* bad : {"", "0,9,0,190", "0,9,0,01900", "10,9,0,0190", "0.9.0.0190",
                            " 0,9,0,0190", "0,9,0,0190\r", "9,9,9,999a", "#0,9,0,0190"})
        EXPECT_FALSE(isVersionString(bad)) << bad;
}
