#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::update_format {

//! Shares are counted in hundredths of a percent: 0 takes no installation, this one all.
inline constexpr std::uint32_t kWholeShare = 10000;
//! A release's salt is this many random bytes, written as twice as many hex digits.
inline constexpr std::size_t kRolloutSaltBytes = 32;

//! An installation's own random number, drawn against each release's salt.
using RolloutNumber = std::array<std::uint8_t, 16>;

//! The signed `rollout PERCENT SALT` of a release: which share of installations it is offered
//! to. A manifest without it offers the release to every installation.
struct RolloutShare {
    std::uint32_t hundredths = kWholeShare; //!< 0 to kWholeShare
    std::string saltHex;                    //!< kRolloutSaltBytes bytes, lowercase hex
};

//! \return the share written as PERCENT with exactly two decimals ("0.00" to "100.00"), in
//! hundredths; nothing for any other text. With \p loose, one or no decimal is taken too.
std::optional<std::uint32_t> parsePercent(std::string_view text, bool loose = false);

//! \return \p hundredths as the manifest writes it, e.g. "12.50".
std::string percentText(std::uint32_t hundredths);

//! \return the share read from the fields "PERCENT SALT" of a rollout line, or nothing.
std::optional<RolloutShare> parseRolloutFields(std::string_view fields);

//! \return the fields "PERCENT SALT" of \p share's rollout line.
std::string rolloutFields(const RolloutShare& share);

//! \return the first 64 bits, read big-endian, of SHA-256(salt bytes || number bytes): what
//! \p number draws in the release salted with \p saltHex.
std::uint64_t rolloutDraw(std::string_view saltHex, const RolloutNumber& number);

//! \return whether \p drawn as a fraction of 2^64 is below \p hundredths of a percent, compared
//! exactly: a share of 0 takes no draw, the whole share every draw.
bool drawnWithin(std::uint64_t drawn, std::uint32_t hundredths);

//! \return whether \p number takes part in the release \p share describes.
bool drawsIn(const RolloutShare& share, const RolloutNumber& number);

//! \return \p number as 32 lowercase hex digits.
std::string rolloutNumberHex(const RolloutNumber& number);

//! \return the number written as 32 hex digits, or nothing for any other text.
std::optional<RolloutNumber> rolloutNumberFromHex(std::string_view hex);

} // namespace kelo::update_format
