#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "time/utc_time.hpp"

namespace bw {

// The freed bytes of one cleanup category.
struct HistoryCategory {
  std::string category_id;
  std::string display_name;  // the category's name when the bytes were freed
  std::uint64_t freed_bytes = 0;

  bool operator==(const HistoryCategory&) const = default;
};

// One item a clean did not remove.
struct SkipReason {
  std::string item_id;
  std::optional<std::filesystem::path> path;
  std::string reason;

  bool operator==(const SkipReason&) const = default;
};

// One item a clean removed only in part: what of it went, and why the rest stayed.
struct PartlyCleaned {
  std::string item_id;
  std::optional<std::filesystem::path> path;
  std::uint64_t freed_bytes = 0;
  std::uint64_t files = 0;  // the files that went
  std::string reason;

  bool operator==(const PartlyCleaned&) const = default;
};

// One completed clean, as the history keeps it.
struct HistoryEntry {
  std::string id;  // random UUID, made when the entry is appended
  UtcTime timestamp;
  std::vector<std::string> item_ids;
  std::uint64_t requested_bytes = 0;
  std::uint64_t freed_bytes = 0;
  std::vector<SkipReason> skipped;
  std::vector<HistoryCategory> category_breakdown;
  // Items removed in part; their bytes are in `freed_bytes`. Missing from older files.
  std::vector<PartlyCleaned> partly_cleaned;

  bool operator==(const HistoryEntry&) const = default;
};

// The content of the history file: newest first.
struct HistoryFile {
  std::vector<HistoryEntry> entries;

  bool operator==(const HistoryFile&) const = default;
};

// The content of the statistics file: lifetime totals that outlive the history's roll-off.
struct StatsFile {
  std::uint64_t lifetime_freed_bytes = 0;
  std::uint64_t lifetime_cleans = 0;
  std::optional<UtcTime> first_clean_at;
  std::optional<UtcTime> last_clean_at;
  std::vector<HistoryCategory> by_category;  // at most one element per id, in no set order
  bool seeded_from_history = false;          // the one-time import from the history was considered

  bool operator==(const StatsFile&) const = default;
};

// The totals that a counted clean updates.
struct LifetimeTotals {
  std::uint64_t lifetime_freed_bytes = 0;
  std::uint64_t lifetime_cleans = 0;
  std::optional<UtcTime> first_clean_at;
  std::optional<UtcTime> last_clean_at;

  bool operator==(const LifetimeTotals&) const = default;
};

// The totals the statistics hold.
LifetimeTotals lifetime_totals(const StatsFile& stats);

// Freed bytes per category, keyed by category id; iteration order is unspecified.
using CategoryTotals = std::unordered_map<std::string, HistoryCategory>;

// The map's value for `category_id`, first inserted with `display_name` and 0 bytes when
// missing.
HistoryCategory& stats_category_slot(CategoryTotals& totals, std::string_view category_id,
                                     std::string_view display_name);

// The map's values as a list, in the map's iteration order.
std::vector<HistoryCategory> collect_category_breakdown(CategoryTotals&& totals);

// Largest `freed_bytes` first; equal values keep their order.
std::vector<HistoryCategory> sort_categories_by_freed(std::vector<HistoryCategory> categories);

// The first `count` entries, or all when there are fewer.
std::vector<HistoryEntry> take_history_entries(std::vector<HistoryEntry> entries,
                                               std::size_t count);

}  // namespace bw
