#include "impact/stats_file.hpp"

#include <algorithm>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "storage/file_lock.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

// Lock order: the stats lock is taken first and the history lock inside it (seeding reads the
// history); nothing takes them the other way round.
constexpr std::string_view kStatsLockName = "stats file lock";

struct LoadedStats {
  StatsFile stats;
  // The history the totals were seeded from in this call; empty when nothing was seeded.
  std::vector<HistoryEntry> seeded_from;
};

void keep_earliest(std::optional<UtcTime>& slot, UtcTime time) {
  if (!slot || time < *slot) slot = time;
}

void keep_latest(std::optional<UtcTime>& slot, UtcTime time) {
  if (!slot || time > *slot) slot = time;
}

// Adds one category's freed bytes to its total; a non-empty name replaces the stored one, so the
// name of the last category added wins.
void add_to(CategoryTotals& totals, const HistoryCategory& category) {
  HistoryCategory& slot = stats_category_slot(totals, category.category_id, category.display_name);
  if (!category.display_name.empty()) slot.display_name = category.display_name;
  slot.freed_bytes = sat_add(slot.freed_bytes, category.freed_bytes);
}

void seed_from_history(StatsFile& stats, const std::vector<HistoryEntry>& history) {
  stats.lifetime_cleans = history.size();
  stats.lifetime_freed_bytes = 0;
  CategoryTotals totals;
  // Newest first, so that a later (older) non-empty name overwrites: the oldest name wins.
  for (const HistoryEntry& entry : history) {
    stats.lifetime_freed_bytes = sat_add(stats.lifetime_freed_bytes, entry.freed_bytes);
    keep_earliest(stats.first_clean_at, entry.timestamp);
    keep_latest(stats.last_clean_at, entry.timestamp);
    for (const HistoryCategory& category : entry.category_breakdown) add_to(totals, category);
  }
  stats.by_category = collect_category_breakdown(std::move(totals));
}

std::expected<void, EngineError> save_stats_locked(const std::filesystem::path& path,
                                                   const StatsFile& stats) {
  if (auto written = write_whole_file(path, write_stats_json(stats)); !written) {
    return std::unexpected(EngineError::io(written.error()));
  }
  return {};
}

// `load_stats` for a caller that holds the stats lock.
LoadedStats load_stats_locked(const std::filesystem::path& path) {
  std::optional<StatsFile> parsed;
  if (const auto text = read_whole_file(path)) parsed = read_stats_json(*text);
  if (parsed && parsed->seeded_from_history) return {std::move(*parsed), {}};

  LoadedStats loaded{parsed ? std::move(*parsed) : StatsFile{}, {}};
  StatsFile& stats = loaded.stats;
  std::vector<HistoryEntry> history = load_history();
  if (!history.empty() && stats.lifetime_cleans == 0 && stats.lifetime_freed_bytes == 0) {
    seed_from_history(stats, history);
    loaded.seeded_from = std::move(history);
  }
  stats.seeded_from_history = true;
  (void)save_stats_locked(path, stats);
  return loaded;
}

}  // namespace

std::filesystem::path stats_path() { return app_support_dir() / "stats.json"; }

StatsFile load_stats() {
  const std::filesystem::path path = stats_path();
  // The folder first, so that the lock file beside the statistics can be made.
  (void)create_parent_folder(path);
  const auto guard = lock_file(path, kStatsLockName);
  return load_stats_locked(path).stats;
}

std::expected<void, EngineError> save_stats(const StatsFile& stats) {
  const std::filesystem::path path = stats_path();
  // The folder first, so that the lock file beside the statistics can be made.
  (void)create_parent_folder(path);
  const auto guard = lock_file(path, kStatsLockName);
  return save_stats_locked(path, stats);
}

namespace {

// `record_clean_in_stats` for a caller that holds the stats lock.
std::expected<LifetimeTotals, EngineError> record_clean_locked(
    const std::filesystem::path& path, std::uint64_t freed_bytes, UtcTime clean_time,
    const std::vector<HistoryCategory>& categories) {
  LoadedStats loaded = load_stats_locked(path);
  StatsFile& stats = loaded.stats;

  // A clean is appended to the history before it is counted. When the statistics were just
  // rebuilt from that history, the clean is in the totals already and must not count twice.
  const bool counted_by_seeding =
      std::any_of(loaded.seeded_from.begin(), loaded.seeded_from.end(),
                  [&](const HistoryEntry& entry) { return entry.timestamp == clean_time; });

  if (!counted_by_seeding && (freed_bytes != 0 || !categories.empty())) {
    stats.lifetime_freed_bytes = sat_add(stats.lifetime_freed_bytes, freed_bytes);
    stats.lifetime_cleans = sat_add(stats.lifetime_cleans, 1);
    if (!stats.first_clean_at) stats.first_clean_at = clean_time;
    stats.last_clean_at = clean_time;

    CategoryTotals totals;
    for (HistoryCategory& existing : stats.by_category) {
      std::string id = existing.category_id;
      totals.insert_or_assign(std::move(id), std::move(existing));
    }
    for (const HistoryCategory& category : categories) add_to(totals, category);
    stats.by_category = collect_category_breakdown(std::move(totals));
  }

  if (auto saved = save_stats_locked(path, stats); !saved) return std::unexpected(saved.error());
  return LifetimeTotals{stats.lifetime_freed_bytes, stats.lifetime_cleans, stats.first_clean_at,
                        stats.last_clean_at};
}

}  // namespace

std::expected<LifetimeTotals, EngineError> record_clean_in_stats(
    std::uint64_t freed_bytes, UtcTime clean_time, const std::vector<HistoryCategory>& categories) {
  const std::filesystem::path path = stats_path();
  // One critical section from the read to the write: concurrent cleans are all counted.
  // The folder first, so that the lock file beside the statistics can be made.
  (void)create_parent_folder(path);
  const auto guard = lock_file(path, kStatsLockName);
  return record_clean_locked(path, freed_bytes, clean_time, categories);
}

std::expected<HistoryEntry, EngineError> record_finished_clean(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown) {
  const std::filesystem::path path = stats_path();
  (void)create_parent_folder(path);
  // Held across the append and the count (the history lock is taken inside, in the usual
  // order), so no other clean can rebuild the statistics from a history that already holds
  // this entry and then see it counted a second time.
  const auto guard = lock_file(path, kStatsLockName);
  std::vector<HistoryCategory> categories = category_breakdown;
  auto entry = append_history_entry(std::move(item_ids), requested_bytes, freed_bytes,
                                    std::move(skipped), std::move(category_breakdown));
  if (entry) (void)record_clean_locked(path, freed_bytes, entry->timestamp, categories);
  return entry;
}

}  // namespace bw
