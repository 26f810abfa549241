/*
 * Checks the summary a category scan outcome becomes, and how it is emitted. The status follows
 * from availability, the partial flag and whether any items exist. The hint is kept, replaced by
 * the partial note or by notes for certain item ids, or joined with notes of places left out.
 * Totals saturate, the newest modification time wins, and event payloads are exact JSON text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "scan/scan_records.hpp"
#include "testing/recording_emitter.hpp"

namespace bw {
namespace {

// Builds a catalog item counted as one file, so a summary's file_count equals its number of items;
// an absent mtime leaves the item out of the newest-time choice.
CatalogItem item(std::string id, std::uint64_t bytes, std::optional<std::uint64_t> mtime,
                 std::optional<std::string> action_key = std::nullopt) {
  CatalogItem out;
  out.id = std::move(id);
  out.bytes = bytes;
  out.file_count = 1;
  out.mtime_ms = mtime;
  out.action_key = std::move(action_key);
  return out;
}

TEST(SummarizeOutcome, StatusTableAndNotes) {
  // The rows read as follows: partial with items is partial and takes the time-budget note;
  // partial with none is an error; not partial with items is ready; unavailable stays unavailable.
  // The daemon_down and needs_fda notes apply only in their own categories.
  struct Case {
    std::string category_id;
    bool available;
    bool partial;
    std::vector<CatalogItem> items;
    CategoryStatus status;
    std::optional<std::string> hint;
    bool permission_error;
  } cases[] = {
      {"c",
       true,
       true,
       {item("a", 1, 5)},
       CategoryStatus::partial,
       "Partial scan \u2014 largest / first items shown within the time budget.",
       false},
      {"c", true, true, {}, CategoryStatus::error, "own hint", false},
      {"c", true, false, {item("a", 1, 5)}, CategoryStatus::ready, "own hint", false},
      {"c", false, false, {}, CategoryStatus::unavailable, "own hint", false},
      {"docker_unused",
       true,
       false,
       {item("docker:daemon_down", 0, std::nullopt)},
       CategoryStatus::ready,
       "Docker daemon is not running.",
       false},
      {"trash",
       true,
       false,
       {item("t", 0, std::nullopt, "trash:needs_fda")},
       CategoryStatus::ready,
       "Trash is locked \u2014 grant Full Disk Access to measure size.",
       true},
      // The notes need their own category; the partial status stays under a note.
      {"c",
       true,
       false,
       {item("docker:daemon_down", 0, std::nullopt)},
       CategoryStatus::ready,
       "own hint",
       false},
      {"trash",
       true,
       true,
       {item("t", 0, std::nullopt, "trash:needs_fda")},
       CategoryStatus::partial,
       "Trash is locked \u2014 grant Full Disk Access to measure size.",
       true},
  };
  // Every case starts from the hint "own hint", so a row that expects that text shows the hint was
  // kept rather than replaced.
  for (const Case& c : cases) {
    CategoryScanOutcome outcome;
    outcome.id = c.category_id;
    outcome.rebuild_hint = "own hint";
    outcome.available = c.available;
    outcome.partial = c.partial;
    outcome.items = c.items;
    const CategorySummary summary = summarize_outcome(outcome);
    EXPECT_EQ(summary.status, c.status) << c.category_id << c.available << c.partial;
    EXPECT_EQ(summary.rebuild_hint, c.hint) << c.category_id << c.available << c.partial;
    EXPECT_EQ(summary.permission_error, c.permission_error) << c.category_id;
  }
}

// The places a scan left out take the hint's place, with or without items, after the partial
// note; a row has room for three of them, and the rest are counted.
TEST(SummarizeOutcome, NotesOfPlacesLeftOutReplaceTheHint) {
  // In the last row, five notes give the first three joined by spaces, then an ellipsis and the
  // count 5 − 3 = 2.
  struct Case {
    bool partial;
    std::vector<CatalogItem> items;
    std::vector<std::string> notes;
    CategoryStatus status;
    std::string hint;
  } cases[] = {
      {false, {}, {"A."}, CategoryStatus::ready, "A."},
      {false, {item("a", 1, 5)}, {"A.", "B."}, CategoryStatus::ready, "A. B."},
      {true,
       {item("a", 1, 5)},
       {"A."},
       CategoryStatus::partial,
       "Partial scan — largest / first items shown within the time budget. A."},
      {true, {}, {"A."}, CategoryStatus::error, "A."},
      {false, {}, {"A.", "B.", "C.", "D.", "E."}, CategoryStatus::ready, "A. B. C. … and 2 more."},
  };
  for (const Case& c : cases) {
    CategoryScanOutcome outcome;
    outcome.id = "user_caches";
    outcome.rebuild_hint = "own hint";
    outcome.available = true;
    outcome.partial = c.partial;
    outcome.items = c.items;
    outcome.notes = c.notes;
    const CategorySummary summary = summarize_outcome(outcome);
    EXPECT_EQ(summary.status, c.status) << c.hint;
    EXPECT_EQ(summary.rebuild_hint, c.hint);
  }
}

TEST(SummarizeOutcome, TotalsSaturateAndTheNewestTimeWins) {
  CategoryScanOutcome outcome;
  outcome.available = true;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  outcome.items = {item("a", max - 1, 3), item("b", 5, std::nullopt), item("c", 1, 9)};
  const CategorySummary summary = summarize_outcome(outcome);
  // max − 1 plus 5 plus 1 would overflow, so bytes stop at max instead of wrapping; file_count is
  // 3, one per item.
  EXPECT_EQ(summary.bytes, max);
  EXPECT_EQ(summary.file_count, 3u);
  // Item b has no time and does not take part, so 9 beats 3; with only b left, the summary has no
  // time at all.
  EXPECT_EQ(summary.mtime_ms, 9u);
  outcome.items = {item("b", 5, std::nullopt)};
  EXPECT_EQ(summarize_outcome(outcome).mtime_ms, std::nullopt);

  TierTotals totals;
  totals.add(Tier::optional, max);
  totals.add(Tier::optional, 1);
  totals.add(Tier::safe, 2);
  // Tier totals saturate the same way: max plus 1 stays max, and the other tiers are untouched.
  EXPECT_EQ(totals.optional, max);
  EXPECT_EQ(totals.safe, 2u);
}

TEST(ScanEvents, PayloadsInTheirKeyOrder) {
  testing::RecordingEmitter emitter;
  AnnouncedCategory announced{"pkg_npm", "npm", Tier::safe, false, true, std::nullopt};
  emit_category_summary(emitter, scanning_summary(announced));
  emit_scan_done(emitter, 1234, TierTotals{1, 2, 3, 4});
  const auto events = emitter.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "scan:category");
  // The payload is compared as exact text, so key order, null for absent values and lower-case
  // tier names all matter.
  EXPECT_EQ(events[0].payload,
            R"({"category_id":"pkg_npm","display_name":"npm","tier":"safe","bytes":0,)"
            R"("file_count":0,"mtime_ms":null,"status":"scanning","selected_by_default":true,)"
            R"("rebuild_hint":null,"measure_only":false,"permission_error":false})");
  EXPECT_EQ(events[1].name, "scan:done");
  // The totals 1 to 4 fill the keys safe, rebuildable, optional and dangerous in the order they
  // were given in the braces.
  EXPECT_EQ(events[1].payload,
            R"({"duration_ms":1234,"totals_by_tier":{"safe":1,"rebuildable":2,"optional":3,)"
            R"("dangerous":4}})");
}

}  // namespace
}  // namespace bw
