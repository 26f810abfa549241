/*
 * Covers where the statistics file lives and how load_stats, save_stats and record_clean_in_stats
 * treat it. load_stats seeds totals from the history once: when the file is missing, unreadable,
 * or zero without the seeded flag. It writes the result, keeps an unreadable file aside and still
 * answers when nothing can be written. A seeded file is returned untouched. record_clean_in_stats
 * loads, adds one clean and its categories with totals stopping at the uint64 maximum, and returns
 * the lifetime totals or the save's Io error.
 */
#include "impact/stats_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/impact/impact_fixtures.hpp"
#include "testing/deep_json.hpp"
#include "testing/temp_home.hpp"
#include "time/rfc3339.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::numbered_entry;
using testing::write_history;

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// "<missing>" makes a comparison fail visibly when no file exists.
std::string stats_text() { return read_whole_file(stats_path()).value_or("<missing>"); }

void write_stats_text(std::string_view text) { testing::write_file(stats_path(), text); }

// The list is sorted by id so comparisons don't depend on stored order.
std::vector<HistoryCategory> by_id(std::vector<HistoryCategory> list) {
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.category_id < b.category_id; });
  return list;
}

TEST(StatsPath, FollowsHomeOnEveryCall) {
  testing::TempHome home;
  // The path is rebuilt from HOME on each call.
  EXPECT_EQ(stats_path(), home / "Library/Application Support/app.brackenwolde.desktop/stats.json");
  testing::ScopedEnv unset("HOME", std::nullopt);
  // With HOME unset the same relative path is taken from the root.
  EXPECT_EQ(stats_path(),
            fs::path("/Library/Application Support/app.brackenwolde.desktop/stats.json"));
}

TEST(LoadStats, WithNoFileAndNoHistoryItWritesZeroTotals) {
  testing::TempHome home;
  const StatsFile stats = load_stats();
  // Even with nothing to count the seeded flag is set and the file written, so later loads don't
  // seed again.
  EXPECT_EQ(stats, (StatsFile{0, 0, std::nullopt, std::nullopt, {}, true}));
  EXPECT_EQ(stats_text(), R"({
  "lifetime_freed_bytes": 0,
  "lifetime_cleans": 0,
  "first_clean_at": null,
  "last_clean_at": null,
  "by_category": [],
  "seeded_from_history": true
})");
}

TEST(LoadStats, SeedsOnceFromTheHistory) {
  testing::TempHome home;
  HistoryEntry newest = numbered_entry(3, 100);
  newest.category_breakdown = {{"A", "Newest name", 100}, {"B", "", 7}};
  HistoryEntry middle = numbered_entry(2, 0);  // counts although it freed nothing
  HistoryEntry oldest = numbered_entry(1, 50);
  oldest.category_breakdown = {{"A", "Oldest name", 50}, {"B", "", 1}};
  write_history({newest, middle, oldest});

  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_cleans, 3u);
  // 100 + 0 + 50 = 150 bytes over 3 cleans, with the first time from the oldest entry and the last
  // from the newest.
  EXPECT_EQ(stats.lifetime_freed_bytes, 150u);
  EXPECT_EQ(stats.first_clean_at, oldest.timestamp);
  EXPECT_EQ(stats.last_clean_at, newest.timestamp);
  EXPECT_TRUE(stats.seeded_from_history);
  // The oldest non-empty name wins; a category never named keeps the empty name.
  EXPECT_EQ(by_id(stats.by_category),
            (std::vector<HistoryCategory>{{"A", "Oldest name", 150}, {"B", "", 8}}));
  // The file was written with the seeded totals and reads back as what load_stats returned.
  EXPECT_EQ(read_stats_json(stats_text()), stats);

  // Seeded once: a history that grows later is not imported again.
  write_history({numbered_entry(9, 1000), newest, middle, oldest});
  // The new 1000-byte entry is not added because the stored file already carries the flag.
  EXPECT_EQ(load_stats(), stats);
}

TEST(LoadStats, ZeroTotalsWithoutTheFlagAreSeededAndStoredTimesTakePart) {
  testing::TempHome home;
  write_history({numbered_entry(5, 10), numbered_entry(4, 20)});
  write_stats_text(R"({"lifetime_freed_bytes": 0, "lifetime_cleans": 0,
      "first_clean_at": "2020-01-01T00:00:00Z", "last_clean_at": "2020-01-02T00:00:00Z",
      "by_category": [{"category_id": "gone", "display_name": "Gone", "freed_bytes": 9}],
      "seeded_from_history": false})");
  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_cleans, 2u);
  // Seeding gives 2 cleans and 10 + 20 = 30 bytes, replacing the zero totals.
  EXPECT_EQ(stats.lifetime_freed_bytes, 30u);
  EXPECT_EQ(stats.first_clean_at, parse_rfc3339("2020-01-01T00:00:00Z"));
  // The stored first time is kept and the last time comes from entry 5, so stored times are
  // combined with the seeded ones, not dropped.
  EXPECT_EQ(stats.last_clean_at, numbered_entry(5).timestamp);
  EXPECT_TRUE(stats.by_category.empty());  // rebuilt from the history, which names none
}

TEST(LoadStats, NonZeroTotalsWithoutTheFlagOnlyGainTheFlag) {
  testing::TempHome home;
  write_history({numbered_entry(1, 10)});
  write_stats_text(R"({"lifetime_cleans": 5, "seeded_from_history": false,
      "by_category": [{"category_id": "c", "display_name": "C", "freed_bytes": 9}]})");
  // The five stored cleans and category c are kept, the one history entry is not added, and only
  // the flag changes in the rewritten file.
  EXPECT_EQ(load_stats(), (StatsFile{0, 5, std::nullopt, std::nullopt, {{"c", "C", 9}}, true}));
  EXPECT_EQ(read_stats_json(stats_text()),
            (StatsFile{0, 5, std::nullopt, std::nullopt, {{"c", "C", 9}}, true}));
}

TEST(LoadStats, ASeededFileIsReturnedAsItIsAndNotRewritten) {
  testing::TempHome home;
  write_history({numbered_entry(1, 10)});
  // Compact text shows no rewrite took place, because any save writes the pretty form.
  const std::string compact = R"({"lifetime_cleans":0,"seeded_from_history":true})";
  write_stats_text(compact);
  EXPECT_EQ(load_stats(), (StatsFile{0, 0, std::nullopt, std::nullopt, {}, true}));
  EXPECT_EQ(stats_text(), compact);
}

TEST(LoadStats, AnUnreadableFileIsSeededAgainFromTheHistory) {
  // Each text would hold 3 cleans if it were readable; seeding from the history gives 1.
  std::vector<std::string> unreadable = {
      R"({"lifetime_cleans": 3, "lifetime_freed_bytes": -1})",
      R"({"lifetime_cleans": 3, "lifetime_freed_bytes": 1.5})",
      R"({"lifetime_cleans": 3, "lifetime_freed_bytes": 18446744073709551616})",
      R"({"lifetime_cleans": 3, "lifetime_freed_bytes": null})",
      R"({"lifetime_cleans": 3, "by_category": null})",
      R"({"lifetime_cleans": 3, "by_category": [{"category_id": "c", "freed_bytes": 1}]})",
      R"({"lifetime_cleans": 3, "seeded_from_history": "yes"})",
      R"({"lifetime_cleans": 3, "first_clean_at": "yesterday"})",
      R"({"lifetime_cleans": 3, "last_clean_at": 1700000000})",
      R"({"lifetime_cleans": 3, "lifetime_cleans": 3})",
      R"({"lifetime_cleans": 3} {})",
      R"([3])",
      R"({"lifetime_cleans": 3, "seeded_from_history": tr)",
      // A member the file does not name is still read as strictly.
      R"({"lifetime_cleans": 3, "whatever": [{"a": 1, "a": 2}]})",
  };
  // Nested past the readers' limit, in a member read and in one ignored.
  for (const testing::DeepJson& deep : testing::deep_json_values()) {
    // The deep value is placed under an ignored top-level key here, and inside a category on the
    // next line.
    unreadable.push_back(R"({"lifetime_cleans": 3, "whatever": )" + deep.text + "}");
    unreadable.push_back(
        R"({"lifetime_cleans": 3, "by_category": [{"category_id": "c", "display_name": "C",
            "freed_bytes": 1, "whatever": )" +
        deep.text + "}]}");
  }
  for (const std::string& text : unreadable) {
    // Each case gets its own home, so kept-aside files from earlier cases don't count.
    testing::TempHome home;
    write_history({numbered_entry(1, 10)});
    write_stats_text(text);
    const StatsFile stats = load_stats();
    EXPECT_EQ(stats.lifetime_cleans, 1u) << text.substr(0, 200);
    EXPECT_EQ(stats.lifetime_freed_bytes, 10u) << text.substr(0, 200);
    // The seeded result replaced the unreadable text under the file's name.
    EXPECT_EQ(read_stats_json(stats_text()), stats) << text.substr(0, 200);
    // The unreadable file was kept aside before the seeded one took its name.
    const auto kept = testing::kept_aside(stats_path());
    ASSERT_EQ(kept.size(), 1u) << text.substr(0, 200);
    EXPECT_TRUE(kept.begin()->first.starts_with("stats.json.unreadable-")) << kept.begin()->first;
    // The kept file holds the original text unchanged.
    EXPECT_TRUE(kept.begin()->second == text) << text.substr(0, 200);
  }
  testing::TempHome home;
  write_history({numbered_entry(1, 10)});
  // This control text is readable, with an offset time and an unknown key, so it is used and
  // nothing is kept aside.
  write_stats_text(R"({"lifetime_cleans": 3, "first_clean_at": "2024-03-01T14:34:56+02:00",
                       "whatever": [null]})");
  const StatsFile readable = load_stats();
  EXPECT_TRUE(testing::kept_aside(stats_path()).empty());
  EXPECT_EQ(readable.lifetime_cleans, 3u);
  EXPECT_EQ(readable.first_clean_at, (UtcTime{1709296496, 0}));
  // The file lacks the seeded flag, so it is rewritten, and the offset time comes back in UTC with
  // Z.
  EXPECT_NE(stats_text().find("\"first_clean_at\": \"2024-03-01T12:34:56Z\""), std::string::npos);
}

TEST(LoadStats, NeverFailsWhenTheFileCannotBeWritten) {
  testing::TempHome home;
  // A plain file named Library blocks the folder, so no write can succeed.
  testing::write_file(home / "Library", "a file where the folder should be");
  // Even so, load_stats returns the seeded zero totals rather than failing.
  EXPECT_EQ(load_stats(), (StatsFile{0, 0, std::nullopt, std::nullopt, {}, true}));
}

TEST(SaveStats, WritesTheRecordOrReturnsTheIoError) {
  testing::TempHome home;
  const StatsFile stats{5, 1, UtcTime{1, 0}, UtcTime{2, 0}, {{"a", "A", 5}}, true};
  ASSERT_TRUE(save_stats(stats));
  // The saved text is exactly what write_stats_json produces.
  EXPECT_EQ(stats_text(), write_stats_json(stats));

  testing::TempHome blocked;
  testing::write_file(blocked / "Library", "");
  const auto saved = save_stats(stats);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), EngineErrorKind::Io);
}

TEST(RecordCleanInStats, CountsTheCleanAndMergesItsCategories) {
  testing::TempHome home;
  ASSERT_TRUE(save_stats(StatsFile{100,
                                   2,
                                   UtcTime{10, 0},
                                   UtcTime{20, 0},
                                   {{"a", "A old", 60}, {"b", "B", 40}, {"a", "A later", 1}},
                                   true}));
  const UtcTime when{30, 5};
  const auto totals = record_clean_in_stats(
      25, when, {{"a", "A new", 10}, {"b", "", 5}, {"c", "C", 10}, {"c", "C2", 0}});
  ASSERT_TRUE(totals);
  // 100 + 25 = 125 bytes and 3 cleans, with the stored first time kept and the new time as the
  // last.
  EXPECT_EQ(*totals, (LifetimeTotals{125, 3, UtcTime{10, 0}, when}));

  const StatsFile stored = load_stats();
  EXPECT_EQ(stored.lifetime_freed_bytes, 125u);
  EXPECT_EQ(stored.last_clean_at, when);
  // Of two stored elements with one id the later counts; the newest non-empty name wins.
  EXPECT_EQ(by_id(stored.by_category),
            (std::vector<HistoryCategory>{{"a", "A new", 11}, {"b", "B", 45}, {"c", "C2", 10}}));
}

TEST(RecordCleanInStats, TheFirstCountedCleanSetsBothTimes) {
  testing::TempHome home;
  ASSERT_TRUE(save_stats(StatsFile{0, 0, std::nullopt, std::nullopt, {}, true}));
  const auto totals = record_clean_in_stats(0, UtcTime{42, 0}, {{"trash", "Trash", 0}});
  ASSERT_TRUE(totals);  // a named category counts even with nothing freed
  EXPECT_EQ(*totals, (LifetimeTotals{0, 1, UtcTime{42, 0}, UtcTime{42, 0}}));
}

TEST(RecordCleanInStats, ACleanThatFreedNothingIsNotCountedButTheFileIsWritten) {
  testing::TempHome home;
  const std::string compact =
      R"({"lifetime_freed_bytes":7,"lifetime_cleans":1,"seeded_from_history":true})";
  write_stats_text(compact);
  // With nothing freed and no categories the clean is not counted and no times are set.
  const auto totals = record_clean_in_stats(0, UtcTime{42, 0}, {});
  ASSERT_TRUE(totals);
  EXPECT_EQ(*totals, (LifetimeTotals{7, 1, std::nullopt, std::nullopt}));
  // The file is still rewritten, now in the full pretty form.
  EXPECT_EQ(stats_text(), write_stats_json(StatsFile{7, 1, std::nullopt, std::nullopt, {}, true}));
}

TEST(RecordCleanInStats, TotalsStopAtTheLargestValue) {
  testing::TempHome home;
  ASSERT_TRUE(save_stats(
      StatsFile{kMax - 1, kMax, std::nullopt, std::nullopt, {{"a", "A", kMax - 2}}, true}));
  // kMax - 1 + 5, kMax + 1 and kMax - 2 + 5 all stop at kMax instead of wrapping.
  const auto totals = record_clean_in_stats(5, UtcTime{1, 0}, {{"a", "A", 5}});
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->lifetime_freed_bytes, kMax);
  EXPECT_EQ(totals->lifetime_cleans, kMax);
  EXPECT_EQ(load_stats().by_category, (std::vector<HistoryCategory>{{"a", "A", kMax}}));

  testing::TempHome seeded;
  // Two entries of kMax / 2 + 1 sum to one past the maximum, so seeding must stop at kMax too.
  HistoryEntry big = numbered_entry(2, kMax / 2 + 1);
  big.category_breakdown = {{"a", "A", kMax / 2 + 1}};
  HistoryEntry bigger = big;
  // Only the timestamp differs, so the two entries are separate cleans.
  bigger.timestamp = UtcTime{1, 0};
  write_history({big, bigger});
  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_freed_bytes, kMax);
  EXPECT_EQ(stats.by_category, (std::vector<HistoryCategory>{{"a", "A", kMax}}));
}

TEST(RecordCleanInStats, ACleanInTheHistoryThatSeedsTheTotalsIsNotCountedTwice) {
  testing::TempHome home;
  // The statistics file is missing when the clean ends: the append comes first, and the load
  // inside the record seeds from a history that already holds this clean.
  const HistoryEntry entry = append_history_entry({"a"}, 80, 80, {}, {{"npm", "npm", 80}}).value();
  // The result is 80 bytes and 1 clean, not 160 and 2.
  const auto totals = record_clean_in_stats(80, entry.timestamp, entry.category_breakdown);
  ASSERT_TRUE(totals);
  EXPECT_EQ(*totals, (LifetimeTotals{80, 1, entry.timestamp, entry.timestamp}));
  EXPECT_EQ(load_stats().by_category, (std::vector<HistoryCategory>{{"npm", "npm", 80}}));

  // Once seeded, the next clean counts normally.
  const HistoryEntry next = append_history_entry({"b"}, 20, 20, {}, {{"npm", "npm", 20}}).value();
  // 80 + 20 = 100 bytes and 2 cleans, with the first time kept from the first clean.
  EXPECT_EQ(record_clean_in_stats(20, next.timestamp, next.category_breakdown).value(),
            (LifetimeTotals{100, 2, entry.timestamp, next.timestamp}));
}

TEST(RecordCleanInStats, ASaveThatFailsIsReturned) {
  testing::TempHome home;
  // A plain file named Library makes the save inside the record fail.
  testing::write_file(home / "Library", "");
  const auto totals = record_clean_in_stats(5, UtcTime{1, 0}, {});
  ASSERT_FALSE(totals);
  EXPECT_EQ(totals.error().kind(), EngineErrorKind::Io);
}

}  // namespace
}  // namespace bw
