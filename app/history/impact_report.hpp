#pragma once
// What the page shows of the space freed: the journal, the Impact report and the lifetime
// totals, read from the history and statistics files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "impact/records.hpp"
#include "time/utc_time.hpp"

namespace bw {

inline constexpr std::uint64_t kDefaultHistoryLimit = 20;
inline constexpr std::uint64_t kDefaultRecentLimit = 30;
inline constexpr std::int64_t kImpactWindowSecs = 2'592'000;  // 30 days
inline constexpr std::size_t kDailySeriesDays = 14;

struct DailyFreed {
  std::string date;  // UTC calendar date, YYYY-MM-DD
  std::uint64_t freed_bytes = 0;

  bool operator==(const DailyFreed&) const = default;
};

struct ImpactReport {
  LifetimeTotals lifetime;
  std::uint64_t freed_last_30_days = 0;
  std::uint64_t cleans_last_30_days = 0;
  std::vector<DailyFreed> daily;            // 14 days, oldest first, today last
  std::vector<HistoryCategory> categories;  // largest first, equal ones in stored order
  std::vector<HistoryEntry> recent;         // newest first
};

// The report at `now` from the statistics and the history (newest first).
ImpactReport build_impact_report(StatsFile stats, std::vector<HistoryEntry> history, UtcTime now,
                                 std::uint64_t recent_limit);

// The commands' replies, compact JSON. They read the files (and may seed the statistics).
std::string history_reply(std::uint64_t limit);
std::string impact_reply(std::uint64_t recent_limit);
std::string lifetime_stats_reply();

std::string impact_report_json(const ImpactReport& report);

}  // namespace bw
