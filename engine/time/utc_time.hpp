#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace bw {

// A UTC instant with nanosecond precision: whole seconds since the Unix epoch (negative before
// it) and the nanoseconds into that second. Kept as two fields so that any date of the years
// 0000 to 9999 fits, which a single 64-bit nanosecond count would not.
struct UtcTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 to 999'999'999

  auto operator<=>(const UtcTime&) const = default;

  // The whole seconds as a calendar-aware time point (days, dates).
  std::chrono::sys_seconds sys_seconds() const {
    return std::chrono::sys_seconds(std::chrono::seconds(seconds));
  }
};

inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int64_t kMsPerDay = kSecondsPerDay * 1000;

// The current time of the system clock.
UtcTime utc_now();

// Milliseconds since the Unix epoch, cut toward the earlier millisecond; 0 for instants before
// the epoch.
std::uint64_t unix_ms(UtcTime time);

// The current wall-clock time in milliseconds since the Unix epoch (0 before it).
inline std::uint64_t unix_now_ms() { return unix_ms(utc_now()); }

// `time` less `days` whole days; the epoch when that lies beyond what a time can hold.
UtcTime days_before(UtcTime time, std::uint64_t days);

// `time` moved by `delta` seconds. An overflow ends the process; no real clock comes near it.
UtcTime add_seconds(UtcTime time, std::int64_t delta);

}  // namespace bw
