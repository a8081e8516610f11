/*
 * Tests the rollout arithmetic. A share is parsed from and printed as text in hundredths of a
 * percent, and the rollout fields pair that share with a 64-character salt. rolloutDraw hashes the
 * release's salt with an installation's 16-byte number and takes the first 64 bits; drawnWithin
 * compares that draw against the share in integers. The last test simulates many installations to
 * check that shares come out as asked and that a new salt picks a new group.
 */
#include "RolloutShare.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace kelo::update_format;

TEST(RolloutShareTest, PercentHasTwoDecimalsFrom0To100) {
    // strict is the result of parsePercent by default; loose is its result with the second
    // argument true, which also takes zero or one decimal.
    struct Case {
        const char* text;
        std::optional<std::uint32_t> strict;
        std::optional<std::uint32_t> loose;
    };
    const Case cases[] = {
        {"0.00", 0, 0},
        {"0.01", 1, 1},
        {"10.00", 1000, 1000},
        {"12.50", 1250, 1250},
        {"100.00", 10000, 10000},
        {"100.01", std::nullopt, std::nullopt},
        {"10", std::nullopt, 1000},
        {"12.5", std::nullopt, 1250},
        {"10.", std::nullopt, std::nullopt},
        {".50", std::nullopt, std::nullopt},
        {"010.00", std::nullopt, std::nullopt},
        {"-1.00", std::nullopt, std::nullopt},
        {"+1.00", std::nullopt, std::nullopt},
        {"1.000", std::nullopt, std::nullopt},
        {"1e1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1000.00", std::nullopt, std::nullopt},
        {" 1.00", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsePercent(c.text), c.strict) << c.text;
        EXPECT_EQ(parsePercent(c.text, true), c.loose) << c.text;
    }
    // percentText writes two decimals, e.g. 5 hundredths as "0.05", the form strict parsing
    // accepts.
    EXPECT_EQ(percentText(0), "0.00");
    EXPECT_EQ(percentText(5), "0.05");
    EXPECT_EQ(percentText(1250), "12.50");
    EXPECT_EQ(percentText(10000), "100.00");
}

TEST(RolloutShareTest, TheRolloutFieldsAreAShareAndA32ByteSalt) {
    // The salt is 64 lowercase hex characters, i.e. 32 bytes, and follows the strict share after
    // one space.
    const std::string salt(64, 'a');
    const auto share = parseRolloutFields("10.00 " + salt);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->hundredths, 1000u);
    EXPECT_EQ(rolloutFields(*share), "10.00 " + salt);
    // Refused: no salt, a 62- or 66-character salt, uppercase hex, two spaces, a one-decimal
    // share, and trailing text.
    for (const std::string& bad : {std::string("10.00"), "10.00 " + salt.substr(2),
                                   "10.00 " + salt + "aa", "10.00 " + std::string(64, 'A'),
                                   "10.00  " + salt, "10.0 " + salt, "10.00 " + salt + " x"})
        EXPECT_FALSE(parseRolloutFields(bad)) << bad;
}

// The draw is compared in integers: a floating comparison loses the edges.
TEST(RolloutShareTest, TheDrawIsComparedExactlyAtTheEdges) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // 2^64 / 10000 = 1844674407370955.1616: the first draw outside a share of 0.01 %.
    constexpr std::uint64_t kFirstOut = 1844674407370956;
    struct Case {
        std::uint64_t drawn;
        std::uint32_t hundredths;
        bool within;
    };
    // A double near 2^64 has values 2048 apart, so kMax - 1024 would round to 2^64. A whole share
    // takes every draw, a zero share takes none, and one hundredth less than whole leaves out
    // kMax.
    const Case cases[] = {
        {0, 0, false},
        {kMax, 0, false},
        {0, kWholeShare, true},
        {kMax, kWholeShare, true},
        {kMax - 1024, kWholeShare, true},
        {kFirstOut - 1, 1, true},
        {kFirstOut, 1, false},
        {(std::uint64_t{1} << 63) - 1, 5000, true},
        {std::uint64_t{1} << 63, 5000, false},
        {kMax, kWholeShare - 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawnWithin(c.drawn, c.hundredths), c.within)
            << c.drawn << " at " << c.hundredths;
}

TEST(RolloutShareTest, TheDrawIsTheFirst64BitsOfTheSaltedHash) {
    // SHA-256(salt || number) begins c7a4936084c4257f; (number || salt) would give 79c4...
    RolloutNumber number{};
    // number is 15 zero bytes followed by 2. Its hex form is 31 zeros and "2", and reading that
    // back gives the same number.
    number[15] = 2;
    EXPECT_EQ(rolloutDraw(std::string(63, '0') + "1", number), 0xc7a4936084c4257fULL);
    EXPECT_EQ(rolloutNumberFromHex(rolloutNumberHex(number)), number);
    EXPECT_EQ(rolloutNumberHex(number), std::string(31, '0') + "2");
    // Hex of the wrong length, or with non-hex characters, is refused.
    EXPECT_FALSE(rolloutNumberFromHex(std::string(30, '0')));
    EXPECT_FALSE(rolloutNumberFromHex(std::string(32, 'g')));
}

// 100,000 installations: the share drawn is the share asked for, and a new release's salt draws
// a new group, as independent draws do.
TEST(RolloutShareTest, SimulatedInstallationsTakeTheSharesAskedForAndRedrawPerRelease) {
    constexpr int kInstallations = 100000;
    // A fixed seed makes the 100,000 numbers, and so the test, repeatable.
    std::mt19937_64 random(20261214);
    std::vector<RolloutNumber> numbers(kInstallations);
    for (RolloutNumber& number : numbers) {
        for (std::uint8_t& byte : number)
            byte = static_cast<std::uint8_t>(random());
    }
    // The two salts differ only in their last character.
    const std::string firstSalt(64, '1');
    const std::string secondSalt = std::string(63, '1') + "2";
    std::vector<std::uint64_t> first, second;
    for (const RolloutNumber& number : numbers) {
        first.push_back(rolloutDraw(firstSalt, number));
        second.push_back(rolloutDraw(secondSalt, number));
    }
    for (const std::uint32_t hundredths : {100u, 1000u, 5000u}) {
        int inFirst = 0, inSecond = 0, inBoth = 0;
        for (int i = 0; i < kInstallations; ++i) {
            const bool a = drawnWithin(first[i], hundredths);
            const bool b = drawnWithin(second[i], hundredths);
            inFirst += a;
            inSecond += b;
            inBoth += a && b;
        }
        const double share = hundredths / 10000.0;
        // With 100,000 draws a share's standard deviation is at most sqrt(0.25 / 100000) ≈ 0.0016,
        // so 0.005 allows over three deviations.
        EXPECT_NEAR(inFirst / double(kInstallations), share, 0.005) << hundredths;
        EXPECT_NEAR(inSecond / double(kInstallations), share, 0.005) << hundredths;
        // Independent draws overlap by share^2 (1 % of installations at 10 %).
        EXPECT_NEAR(inBoth / double(kInstallations), share * share, 0.005) << hundredths;
        // Prints the counts for each share, so a run shows how close they came.
        std::cout << "share " << percentText(hundredths) << " %: " << inFirst << " and " << inSecond
                  << " of " << kInstallations << ", both " << inBoth << "\n";
    }
}
