/*
 * Builds the page's history replies. impact_reply loads the statistics and every history entry,
 * and build_impact_report counts the entries inside the 30-day window. The same function spreads
 * freed bytes over 14 UTC dates ending today, sorts the categories, and keeps the recent entries.
 * impact_report_json then writes the result. The report's counts and sums go through sat_add.
 */
#include "history/impact_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "impact/stats_file.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string utc_date(UtcTime time) {
  // floor rounds towards negative infinity, so a time before the epoch still falls on its own
  // calendar date.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time.sys_seconds())};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

// Where size_t is narrower than 64 bits, a larger limit clamps to the largest size_t; a plain cast
// would keep only the low bits.
std::size_t as_count(std::uint64_t limit) {
  return limit > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(limit);
}

void put_lifetime(Json& out, const LifetimeTotals& totals) {
  out["lifetime_freed_bytes"] = totals.lifetime_freed_bytes;
  out["lifetime_cleans"] = totals.lifetime_cleans;
  out["first_clean_at"] = optional_time_json(totals.first_clean_at);
  out["last_clean_at"] = optional_time_json(totals.last_clean_at);
}

}  // namespace

ImpactReport build_impact_report(StatsFile stats, std::vector<HistoryEntry> history, UtcTime now,
                                 std::uint64_t recent_limit) {
  ImpactReport report;
  report.lifetime = lifetime_totals(stats);

  // Inclusive, and open towards the future: an entry dated ahead of the clock counts.
  const UtcTime cutoff = add_seconds(now, -kImpactWindowSecs);
  for (const HistoryEntry& entry : history) {
    if (entry.timestamp < cutoff) continue;
    report.cleans_last_30_days = sat_add(report.cleans_last_30_days, 1);
    report.freed_last_30_days = sat_add(report.freed_last_30_days, entry.freed_bytes);
  }

  // k runs from 13 down to 0, so daily[0] is 13 days before now and daily[13] is today. The
  // post-decrement test ends after 0 without wrapping the unsigned k.
  for (std::size_t k = kDailySeriesDays; k-- > 0;) {
    report.daily.push_back(DailyFreed{utc_date(days_before(now, k)), 0});
  }
  // Each entry is matched by date string against all 14 days. An entry older than the series or
  // dated after today matches none, yet it may still count in the 30-day totals.
  for (const HistoryEntry& entry : history) {
    const std::string date = utc_date(entry.timestamp);
    for (DailyFreed& day : report.daily) {
      if (day.date == date) day.freed_bytes = sat_add(day.freed_bytes, entry.freed_bytes);
    }
  }

  // The statistics' categories are moved, because stats is not read again.
  report.categories = sort_categories_by_freed(std::move(stats.by_category));
  // history is moved only after both passes over it are done.
  report.recent = take_history_entries(std::move(history), as_count(recent_limit));
  return report;
}

std::string impact_report_json(const ImpactReport& report) {
  Json out = Json::object();
  put_lifetime(out, report.lifetime);
  out["freed_last_30_days"] = report.freed_last_30_days;
  out["cleans_last_30_days"] = report.cleans_last_30_days;
  out["daily"] = Json::array();
  for (const DailyFreed& day : report.daily) {
    Json element = Json::object();
    element["date"] = day.date;
    element["freed_bytes"] = day.freed_bytes;
    out["daily"].push_back(std::move(element));
  }
  // The categories and the recent entries, the last members and most of a long record, are
  // written straight into the text.
  std::string text = compact(out);
  // The compact object ends in '}'. Removing it lets the last members be appended, and the leading
  // comma is valid because out always holds the lifetime members.
  text.pop_back();
  text += R"(,"categories":)";
  append_categories_compact_json(text, report.categories);
  text += R"(,"recent":)";
  text += history_entries_compact_json(report.recent);
  text += '}';
  return text;
}

std::string history_reply(std::uint64_t limit) {
  return history_entries_compact_json(load_history_entries(as_count(limit), as_count(limit)));
}

std::string impact_reply(std::uint64_t recent_limit) {
  StatsFile stats = load_stats();
  // Only the recent entries are shown whole; the rest count by their dates and freed bytes.
  std::vector<HistoryEntry> history =
      load_history_entries(std::numeric_limits<std::size_t>::max(), as_count(recent_limit));
  // utc_now is read once, so the 30-day window and the daily series share one instant.
  return impact_report_json(
      build_impact_report(std::move(stats), std::move(history), utc_now(), recent_limit));
}

std::string lifetime_stats_reply() {
  Json out = Json::object();
  put_lifetime(out, load_lifetime_totals());
  return compact(out);
}

}  // namespace bw
