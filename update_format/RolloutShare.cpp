/*
 * Reads, writes and applies a release's rollout share, kept as integer hundredths of a percent.
 * parsePercent and percentText convert between that and the manifest's text; parseRolloutFields
 * and rolloutFields do the same for the "PERCENT SALT" pair. An installation is in a release when
 * the 64-bit number drawn from SHA-256 of the salt and its own number, read as a fraction of 2^64,
 * lies below the share.
 */
#include "RolloutShare.h"

#include "kelo/platform/Sha256.h"

#include <algorithm>
#include <vector>

namespace kelo::update_format {

namespace {

// Only lowercase digits count, so uppercase hex is refused wherever this is used.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::uint32_t> parsePercent(std::string_view text, bool loose) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view decimals = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // The whole part is 1 to 3 digits with no leading zero: "0" and "100" pass, "007" fails; the
    // largest, 999, is cut to 100 by the kWholeShare test below.
    if (!isDigits(whole) || whole.size() > 3 || (whole.size() > 1 && whole[0] == '0'))
        return std::nullopt;
    // Loose takes "12", "12.5" and "12.50" but not "12."; strict needs exactly two decimals.
    if (loose ? (dot != std::string_view::npos && !isDigits(decimals)) || decimals.size() > 2
              : decimals.size() != 2 || !isDigits(decimals))
        return std::nullopt;
    std::uint32_t hundredths = 0;
    for (const char c : whole)
        hundredths = hundredths * 10 + static_cast<std::uint32_t>(c - '0');
    hundredths *= 100;
    if (!decimals.empty())
        hundredths += static_cast<std::uint32_t>(decimals[0] - '0') * 10;
    if (decimals.size() == 2)
        hundredths += static_cast<std::uint32_t>(decimals[1] - '0');
    if (hundredths > kWholeShare)
        return std::nullopt;
    return hundredths;
}

std::string percentText(std::uint32_t hundredths) {
    const std::uint32_t fraction = hundredths % 100;
    // 5 becomes "0.05" and 1250 becomes "12.50".
    return std::to_string(hundredths / 100) + "." + (fraction < 10 ? "0" : "") +
           std::to_string(fraction);
}

std::optional<RolloutShare> parseRolloutFields(std::string_view fields) {
    // Splits at the first blank; a second blank lands in the salt, which then fails the hex test.
    const std::size_t blank = fields.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto hundredths = parsePercent(fields.substr(0, blank));
    const std::string_view salt = fields.substr(blank + 1);
    if (!hundredths || salt.size() != 2 * kRolloutSaltBytes || !bytesOfHex(salt))
        return std::nullopt;
    return RolloutShare{*hundredths, std::string(salt)};
}

std::string rolloutFields(const RolloutShare& share) {
    return percentText(share.hundredths) + " " + share.saltHex;
}

std::uint64_t rolloutDraw(std::string_view saltHex, const RolloutNumber& number) {
    const auto salt = bytesOfHex(saltHex);
    platform::Sha256 hash;
    // A salt that is not hex adds nothing, so only the number is hashed.
    if (salt)
        hash.update(salt->data(), salt->size());
    hash.update(number.data(), number.size());
    const std::string digest = hash.hexDigest();
    std::uint64_t drawn = 0;
    // The first 16 hex digits are 64 bits, taken most significant first.
    for (std::size_t i = 0; i < 16; ++i)
        drawn = drawn * 16 + static_cast<std::uint64_t>(hexValue(digest[i]));
    return drawn;
}

bool drawnWithin(std::uint64_t drawn, std::uint32_t hundredths) {
    // drawn / 2^64 < hundredths / 10000, compared in integers so that neither edge rounds.
    using Wide = unsigned __int128;
    // With 5000 hundredths this is drawn < 2^63, half of all draws; with 10000 every draw passes,
    // with 0 none.
    return Wide{drawn} * kWholeShare < (Wide{hundredths} << 64);
}

bool drawsIn(const RolloutShare& share, const RolloutNumber& number) {
    return drawnWithin(rolloutDraw(share.saltHex, number), share.hundredths);
}

std::string rolloutNumberHex(const RolloutNumber& number) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : number) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<RolloutNumber> rolloutNumberFromHex(std::string_view hex) {
    const auto bytes = bytesOfHex(hex);
    RolloutNumber number{};
    // Needs exactly 32 lowercase hex digits, one byte per two.
    if (!bytes || bytes->size() != number.size())
        return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), number.begin());
    return number;
}

} // namespace kelo::update_format
