#pragma once

#include <cstdint>
#include <string>

namespace kelo::crash {

//! The rules of the unattended restart: how long the countdown runs, when the bookkeeping
//! is reset, and whether the report is still sent at expiry.
namespace RestartPolicy {

inline constexpr const char* kSection = "FaultSender";
inline constexpr const char* kRestartCount = "RestartCount";
inline constexpr const char* kLastRestartTime = "LastRestartTime";
inline constexpr const char* kLastResetTime = "LastResetTime";

inline constexpr unsigned kTimerId = 1;
inline constexpr int kTimerPeriodMs = 1000;
inline constexpr std::int64_t kResetWindowSeconds = 43200;
inline constexpr std::uint32_t kCountCeiling = 250;
inline constexpr std::int32_t kCountWhenUnreadable = 3;
inline constexpr std::uint32_t kLastSendingCount = 2;

//! \return the preferences file of the installation whose folder is \p programFolder
//! (ending with its separator), written with the native \p separator.
std::string preferencesPath(const std::string& programFolder, char separator);

//! \return true when the bookkeeping must be reset: more than 12 hours since the last
//! reset (a reset time in the future never counts), or a count at or above the ceiling.
bool isResetDue(std::int64_t now, std::uint32_t lastResetTime, std::int32_t restartCount);

//! \return the countdown length for \p restartCount: 60, 120, then 180 seconds.
std::uint32_t countdownSeconds(std::int32_t restartCount);

//! \return the restart box's caption with \p secondsLeft left.
std::string countdownCaption(std::uint32_t secondsLeft);

//! \return true when the expiry that made the count \p countAfterExpiry still sends.
bool sendsAtExpiry(std::int32_t countAfterExpiry);

//! \return \p now as the files store times: a signed 32-bit decimal number.
std::string timeText(std::int64_t now);

} // namespace RestartPolicy
} // namespace kelo::crash
