/*
 * Stateless rules for the unattended restart, computed from counts and times that callers read
 * from the preferences file.
 */
#include "RestartPolicy.h"

#include <cstdio>

namespace kelo::crash::RestartPolicy {

std::string preferencesPath(const std::string& programFolder, char separator) {
    return programFolder + "config" + separator + "preferences.ini";
}

bool isResetDue(std::int64_t now, std::uint32_t lastResetTime, std::int32_t restartCount) {
    // The count is compared as unsigned, so a negative count such as -1 becomes 4294967295,
    // reaches the ceiling of 250 and forces a reset.
    return now - static_cast<std::int64_t>(lastResetTime) > kResetWindowSeconds ||
           static_cast<std::uint32_t>(restartCount) >= kCountCeiling;
}

std::uint32_t countdownSeconds(std::int32_t restartCount) {
    const auto count = static_cast<std::uint32_t>(restartCount);
    // Count 0 gives 60 and count 1 gives 120; any other count, negative ones included after the
    // cast, gives 180.
    return count < 2 ? 60u << count : 180u;
}

std::string countdownCaption(std::uint32_t secondsLeft) {
    const std::uint32_t minutes = secondsLeft / 60;
    const std::uint32_t seconds = secondsLeft % 60;
    char caption[128];
    // For 125 seconds the caption shows 2 minutes 5 seconds; for 45 seconds it uses the
    // seconds-only text.
    if (minutes >= 1) {
        std::snprintf(caption, sizeof caption,
                      "重启 Kelo (挂机无人值守时,%u分%u秒后将自动重启 Kelo)", minutes, seconds);
    } else {
        std::snprintf(caption, sizeof caption, "重启 Kelo (挂机无人值守时,%u秒后将自动重启 Kelo)",
                      seconds);
    }
    return caption;
}

bool sendsAtExpiry(std::int32_t countAfterExpiry) {
    // Counts 0 to 2 send; a negative count turns huge when cast to unsigned and never sends.
    return static_cast<std::uint32_t>(countAfterExpiry) <= kLastSendingCount;
}

std::string timeText(std::int64_t now) {
    return std::to_string(static_cast<std::int32_t>(now));
}

} // namespace kelo::crash::RestartPolicy
