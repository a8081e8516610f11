/*
 * Tests how the server's version answer is parsed and when an update is offered. The answer holds
 * a version, a file-list address and a repository address, separated by #. Parse trims blanks and
 * line breaks and ignores empty pieces. It reports failure for an empty answer, for false in any
 * letter case, or for a wrong number of pieces. Otherwise it empties all three pieces unless the
 * version has the expected form and both addresses start with the base address and match their
 * expected paths.
 */
#include "VersionAnswer.h"

#include <gtest/gtest.h>

namespace {

const QString base = QStringLiteral("http://127.0.0.1:18480");
const QString list = QStringLiteral("http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/mft_files.txt");
const QString repos = QStringLiteral("http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/repos/");

struct AnswerCase {
    const char* name;
    QString body;
    // When set, the pieces are not checked at all.
    bool failed;
    bool valid; // the three pieces survive the checks
};

class VersionAnswerParse : public testing::TestWithParam<AnswerCase> {};

TEST_P(VersionAnswerParse, ClassifiesTheAnswer) {
    const AnswerCase& c = GetParam();
    const VersionAnswer answer = VersionAnswer::parse(c.body, base);
    EXPECT_EQ(answer.failed, c.failed);
    // A failed answer's pieces are not compared.
    if (c.failed)
        return;
    if (c.valid) {
        EXPECT_EQ(answer.latestVersion, QStringLiteral("0,9,0,0190"));
        EXPECT_EQ(answer.fileListAddress, list);
        EXPECT_EQ(answer.reposAddress, repos);
    } else {
        EXPECT_TRUE(answer.latestVersion.isEmpty());
        EXPECT_TRUE(answer.fileListAddress.isEmpty());
        EXPECT_TRUE(answer.reposAddress.isEmpty());
    }
}

// Version used by the cases; NoVersion shows that writing 190 in place of 0190 is rejected.
const QString v = QStringLiteral("0,9,0,0190");

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionAnswerParse,
    testing::Values(
        AnswerCase{"WellFormed", v + "#" + list + "#" + repos, false, true},
        AnswerCase{"TrailingLineBreakTrimmed", v + "#" + list + "#" + repos + "\r\n", false, true},
        AnswerCase{"LeadingBlankTrimmed", " " + v + "#" + list + "#" + repos, false, true},
        AnswerCase{"DoubleSeparator", v + "##" + list + "#" + repos, false, true},
        AnswerCase{"TrailingSeparatorAndBreak", v + "#" + list + "#" + repos + "#\n", false, true},
        AnswerCase{"FalseAnyCase", QStringLiteral("FaLsE"), true, false},
        AnswerCase{"FalseInsidePieces", v + "#" + list + "#" + repos + "false", true, false},
        AnswerCase{"TwoPieces", v + "#" + list, true, false},
        AnswerCase{"FourPieces", v + "#" + list + "#" + repos + "#x", true, false},
        AnswerCase{"Empty", QString(), true, false},
        AnswerCase{"NoVersion", "0,9,0,190#" + list + "#" + repos, false, false},
        // Only a version is shown on the dialog, never text or markup around one.
        AnswerCase{"MarkupAroundTheVersion", "<h1>" + v + "</h1>#" + list + "#" + repos, false,
                   false},
        AnswerCase{"TextAfterTheVersion", v + "x#" + list + "#" + repos, false, false},
        AnswerCase{"TextBeforeTheVersion", "x " + v + "#" + list + "#" + repos, false, false},
        AnswerCase{"OtherHost",
                   v + "#http://127.0.0.2:18480/OlineUpDate/0,9,0,0190/mft_files.txt#" + repos,
                   false, false},
        // The host is taken literally: its dots match no other character.
        AnswerCase{"DotsAreLiteral",
                   v + "#http://127x0x0x1:18480/OlineUpDate/0,9,0,0190/mft_files.txt#" + repos,
                   false, false},
        // Another host in front of the base address cannot stand in for it.
        AnswerCase{"BaseNotAtStart", v + "#http://evil.example/?" + list + "#" + repos, false,
                   false},
        AnswerCase{"ReposOtherFolder",
                   v + "#" + list + "#http://127.0.0.1:18480/Other/0,9,0,0190/repos/", false,
                   false},
        AnswerCase{"ListNameWrong",
                   v + "#http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/mft_info.txt#" + repos,
                   false, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(VersionOrder, OffersUpdatesByPlainTextOrderAndForTheSpecialVersion) {
    struct Case {
        const char* installed;
        const char* latest;
        bool offered;
    } cases[] = {
        {"0,9,0,0182", "0,9,0,0182", false}, {"0,9,0,0182", "0,9,0,0190", true},
        {"0,9,0,0182", "0,9,1,0001", true},  {"0,9,1,0001", "0,9,0,0190", false},
        {"9,9,9,0000", "0,9,0,0190", true},  {"9,9,9,0000", "", true},
        {"0,9,0,0182", "", false},           {"0,9,0,0182", "0,9,0,0182x", true},
    };
    // Versions compare as plain text. 0,9,1,0001 comes after 0,9,0,0190 because its fifth
    // character is 1 rather than 0, and 0,9,0,0182x comes after 0,9,0,0182 as a longer string with
    // the same start. Installed 9,9,9,0000 is offered an update even for a lower or empty latest
    // version.
    for (const Case& c : cases)
        EXPECT_EQ(isUpdateOffered(QString::fromLatin1(c.installed), QString::fromLatin1(c.latest)),
                  c.offered)
            << c.installed << " -> " << c.latest;
}

} // namespace
