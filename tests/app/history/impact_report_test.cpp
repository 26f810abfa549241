/*
 * Tests the impact and history replies built from the stored statistics file and the history file
 * under a temporary home. Helpers write history entries whose requested and freed bytes are equal.
 * build_impact_report is also called directly with a fixed now, empty statistics and a list of
 * entries, to check the 30-day window, the 14-day series keyed by UTC date, saturating sums and
 * the recent limit. Replies are compared as ordered JSON or exact strings, so key order is part of
 * each check.
 */
#include "history/impact_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "impact/stats_file.hpp"
#include "storage/whole_file.hpp"
#include "testing/temp_home.hpp"
#include "time/rfc3339.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;
// Used both to make sums overflow and as a limit beyond any entry count.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// value() throws on unparsable text, which fails the test that used it.
UtcTime at(std::string_view text) { return parse_rfc3339(text).value(); }

HistoryEntry entry(UtcTime when, std::uint64_t freed, std::string id = "e") {
  HistoryEntry e;
  e.id = std::move(id);
  e.timestamp = when;
  e.item_ids = {"item"};
  e.requested_bytes = freed;
  e.freed_bytes = freed;
  return e;
}

void write_history(const std::vector<HistoryEntry>& entries) {
  // An ASSERT in a void helper only returns from the helper, and the calling test goes on.
  ASSERT_TRUE(write_whole_file(history_path(), write_history_json(HistoryFile{entries})));
}

// The first ten characters of the formatted time are the YYYY-MM-DD date; for example,
// 2026-03-10T12:00:00Z gives 2026-03-10, the form the daily series uses.
std::string today_utc() { return format_rfc3339(utc_now()).substr(0, 10); }

TEST(ImpactReport, AFreshHomeGivesZerosAndFourteenEmptyDaysAndSeedsTheStatistics) {
  testing::TempHome home;
  // Asking for the impact on an empty home also writes a statistics file marked as seeded from
  // history, checked at the end.
  const Json reply = Json::parse(impact_reply(kDefaultRecentLimit));
  // The reply is parsed as ordered_json, so this list also fixes the key order.
  const std::vector<std::string> keys = {"lifetime_freed_bytes",
                                         "lifetime_cleans",
                                         "first_clean_at",
                                         "last_clean_at",
                                         "freed_last_30_days",
                                         "cleans_last_30_days",
                                         "daily",
                                         "categories",
                                         "recent"};
  std::vector<std::string> seen;
  for (const auto& [key, value] : reply.items()) seen.push_back(key);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(reply["lifetime_freed_bytes"], 0);
  EXPECT_EQ(reply["lifetime_cleans"], 0);
  EXPECT_TRUE(reply["first_clean_at"].is_null());
  EXPECT_TRUE(reply["last_clean_at"].is_null());
  EXPECT_EQ(reply["freed_last_30_days"], 0);
  EXPECT_EQ(reply["cleans_last_30_days"], 0);
  ASSERT_EQ(reply["daily"].size(), 14u);
  for (const Json& day : reply["daily"]) EXPECT_EQ(day["freed_bytes"], 0);
  EXPECT_EQ(reply["daily"].back()["date"], today_utc());
  EXPECT_EQ(reply["categories"], Json::array());
  EXPECT_EQ(reply["recent"], Json::array());

  const auto stats = read_stats_json(read_whole_file(stats_path()).value());
  ASSERT_TRUE(stats.has_value());
  EXPECT_TRUE(stats->seeded_from_history);
}

TEST(ImpactReport, StoredStatisticsGiveTheLifetimeFieldsAndCategoriesLargestFirst) {
  testing::TempHome home;
  StatsFile stats;
  stats.lifetime_freed_bytes = 900;
  stats.lifetime_cleans = 4;
  stats.first_clean_at = at("2025-01-02T03:04:05Z");
  stats.last_clean_at = at("2026-02-03T04:05:06.250Z");
  // The categories are stored out of size order to show that the reply sorts them largest first.
  stats.by_category = {{"a", "A", 100}, {"b", "B", 500}, {"c", "C", 100}, {"d", "D", 200}};
  stats.seeded_from_history = true;
  ASSERT_TRUE(save_stats(stats));

  const Json reply = Json::parse(impact_reply(kDefaultRecentLimit));
  EXPECT_EQ(reply["lifetime_freed_bytes"], 900);
  EXPECT_EQ(reply["lifetime_cleans"], 4);
  EXPECT_EQ(reply["first_clean_at"], "2025-01-02T03:04:05Z");
  EXPECT_EQ(reply["last_clean_at"], "2026-02-03T04:05:06.250Z");
  std::vector<std::string> order;
  for (const Json& category : reply["categories"]) order.push_back(category["category_id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));  // a before c: stored order
  EXPECT_EQ(reply["categories"][0].dump(),
            R"({"category_id":"b","display_name":"B","freed_bytes":500})");

  // The lifetime reply holds only the four lifetime fields, in this order.
  EXPECT_EQ(
      lifetime_stats_reply(),
      R"({"lifetime_freed_bytes":900,"lifetime_cleans":4,)"
      R"("first_clean_at":"2025-01-02T03:04:05Z","last_clean_at":"2026-02-03T04:05:06.250Z"})");
}

TEST(ImpactReport, ThirtyDayWindowAndDailySeriesFollowUtcDates) {
  const UtcTime now = at("2026-03-10T12:00:00Z");
  // 2,592,000 seconds is 30 × 86,400, so the first case sits exactly on the window edge and
  // counts, while the second is one second past it. 23:30 at UTC-5 is 04:30 on 2026-03-10 UTC, the
  // last day at index 13. The series runs from 02-25 to 03-10, so 02-24 and the future case count
  // in the window but fall on no day.
  const struct {
    const char* name;
    UtcTime when;
    bool in_window;
    int daily_index;  // -1: on none of the 14 days
  } cases[] = {
      {"exactly 30 days old", add_seconds(now, -2'592'000), true, -1},
      {"one second older", add_seconds(now, -2'592'001), false, -1},
      {"23:30 at UTC-5 is the next UTC date", at("2026-03-09T23:30:00-05:00"), true, 13},
      {"yesterday", at("2026-03-09T08:00:00Z"), true, 12},
      {"first day of the series", at("2026-02-25T00:00:00Z"), true, 0},
      {"14 UTC days ago", at("2026-02-24T23:59:59Z"), true, -1},
      {"in the future", at("2026-04-01T00:00:00Z"), true, -1},
  };
  for (const auto& c : cases) {
    // No statistics, one entry of 7 bytes and a recent limit of 30.
    const ImpactReport report = build_impact_report({}, {entry(c.when, 7)}, now, 30);
    EXPECT_EQ(report.cleans_last_30_days, c.in_window ? 1u : 0u) << c.name;
    EXPECT_EQ(report.freed_last_30_days, c.in_window ? 7u : 0u) << c.name;
    ASSERT_EQ(report.daily.size(), 14u);
    EXPECT_EQ(report.daily.front().date, "2026-02-25");
    EXPECT_EQ(report.daily.back().date, "2026-03-10");
    for (std::size_t i = 0; i < report.daily.size(); ++i) {
      EXPECT_EQ(report.daily[i].freed_bytes, static_cast<int>(i) == c.daily_index ? 7u : 0u)
          << c.name << " day " << i;
    }
  }
}

TEST(ImpactReport, SumsSaturateAndRecentIsCutToTheLimit) {
  const UtcTime now = at("2026-03-10T12:00:00Z");
  // kMax - 1 plus 5 would overflow, so the sums must stop at kMax instead of wrapping.
  const std::vector<HistoryEntry> history = {entry(add_seconds(now, -60), kMax - 1, "new"),
                                             entry(add_seconds(now, -120), 5, "old")};
  const ImpactReport report = build_impact_report({}, history, now, 0);
  EXPECT_EQ(report.freed_last_30_days, kMax);
  EXPECT_EQ(report.cleans_last_30_days, 2u);
  EXPECT_EQ(report.daily.back().freed_bytes, kMax);
  EXPECT_TRUE(report.recent.empty());

  // recent holds the newest entries first, so a limit of 1 keeps the entry that is one minute old.
  const ImpactReport one = build_impact_report({}, history, now, 1);
  ASSERT_EQ(one.recent.size(), 1u);
  EXPECT_EQ(one.recent[0].id, "new");
  // A limit beyond the history length returns every entry.
  EXPECT_EQ(build_impact_report({}, history, now, kMax).recent.size(), 2u);
}

TEST(ImpactReport, RecentEntriesKeepTheirRecordForm) {
  testing::TempHome home;
  HistoryEntry e = entry(at("2026-03-10T12:00:00Z"), 42, "abc");
  e.skipped = {SkipReason{"x", std::nullopt, "denied"}};
  e.category_breakdown = {{"trash", "Trash", 42}};
  e.partly_cleaned = {PartlyCleaned{"y", std::nullopt, 40, 2, "Permission denied"}};
  write_history({e});
  // A recent limit of 0 empties recent without changing the other fields.
  const Json reply = Json::parse(impact_reply(0));
  EXPECT_EQ(reply["recent"], Json::array());
  EXPECT_EQ(reply["lifetime_cleans"], 1);  // seeded from the history

  // Each entry keeps its stored record form: nullopt paths become null, and the key order is
  // fixed.
  EXPECT_EQ(
      history_reply(kDefaultHistoryLimit),
      R"([{"id":"abc","timestamp":"2026-03-10T12:00:00Z","item_ids":["item"],)"
      R"("requested_bytes":42,"freed_bytes":42,)"
      R"("skipped":[{"item_id":"x","path":null,"reason":"denied"}],)"
      R"("category_breakdown":[{"category_id":"trash","display_name":"Trash","freed_bytes":42}],)"
      R"("partly_cleaned":[{"item_id":"y","path":null,"freed_bytes":40,"files":2,)"
      R"("reason":"Permission denied"}]}])");
}

TEST(History, LimitKeepsTheNewestEntries) {
  testing::TempHome home;
  EXPECT_EQ(history_reply(kDefaultHistoryLimit), "[]");

  std::vector<HistoryEntry> entries;
  // Entry i is i seconds older than the first, so id 0 is the newest and the ids grow with age.
  for (int i = 0; i < 120; ++i) {
    entries.push_back(entry(add_seconds(at("2026-03-10T12:00:00Z"), -i), 1, std::to_string(i)));
  }
  write_history(entries);
  const struct {
    std::uint64_t limit;
    std::size_t count;
  } cases[] = {{0, 0}, {kDefaultHistoryLimit, 20}, {500, 120}, {kMax, 120}};
  for (const auto& c : cases) {
    const Json reply = Json::parse(history_reply(c.limit));
    ASSERT_EQ(reply.size(), c.count) << c.limit;
    if (c.count > 0) {
      // The newest entry comes first, so the reply runs from id 0 to id count - 1.
      EXPECT_EQ(reply.front()["id"], "0");
      EXPECT_EQ(reply.back()["id"], std::to_string(c.count - 1));
    }
  }
}

}  // namespace
}  // namespace bw
