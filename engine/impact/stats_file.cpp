#include "impact/stats_file.hpp"

#include <algorithm>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "impact/stats_stream.hpp"
#include "storage/data_file_reader.hpp"
#include "storage/file_lock.hpp"
#include "storage/unreadable_file.hpp"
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
  // The times of the cleans the totals were seeded from in this call; empty when nothing was
  // seeded.
  std::vector<UtcTime> seeded_from;
  // The file on disk could not be read and is still there: the save that keeps it aside has
  // not happened yet.
  bool replaces_unreadable = false;
};

// The statistics as found on disk, for a caller that holds the stats lock.
struct StoredStats {
  std::optional<StatsFile> parsed;
  bool unreadable = false;  // a file is there, but it could not be read as statistics
};

// Without `keep_categories`, the categories are checked but not kept.
StoredStats read_stats_locked(const std::filesystem::path& path, bool keep_categories = true) {
  auto file = DataFileReader::open(path);
  if (!file) return {std::nullopt, !is_missing_file(file.error())};
  StoredStats stored{read_stats_stream(*file, keep_categories), false};
  stored.unreadable = !stored.parsed;
  return stored;
}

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

// The totals of the whole history, read an entry at a time: a full history is never held.
// Newest first, so that a later (older) non-empty name overwrites: the oldest name wins.
// Nothing is seeded from a history that is empty or cannot be read.
void seed_from_history(StatsFile& stats, std::vector<UtcTime>& seeded_from) {
  StatsFile seeded;
  seeded.first_clean_at = stats.first_clean_at;
  seeded.last_clean_at = stats.last_clean_at;
  std::vector<UtcTime> times;
  CategoryTotals totals;
  const bool readable = read_history_without_ids([&](HistoryEntry&& entry) {
    seeded.lifetime_cleans = sat_add(seeded.lifetime_cleans, 1);
    seeded.lifetime_freed_bytes = sat_add(seeded.lifetime_freed_bytes, entry.freed_bytes);
    keep_earliest(seeded.first_clean_at, entry.timestamp);
    keep_latest(seeded.last_clean_at, entry.timestamp);
    for (const HistoryCategory& category : entry.category_breakdown) add_to(totals, category);
    times.push_back(entry.timestamp);
  });
  if (!readable || times.empty()) return;
  stats.lifetime_cleans = seeded.lifetime_cleans;
  stats.lifetime_freed_bytes = seeded.lifetime_freed_bytes;
  stats.first_clean_at = seeded.first_clean_at;
  stats.last_clean_at = seeded.last_clean_at;
  stats.by_category = collect_category_breakdown(std::move(totals));
  seeded_from = std::move(times);
}

std::expected<void, EngineError> save_stats_locked(const FileLock& guard,
                                                   const std::filesystem::path& path,
                                                   const StatsFile& stats,
                                                   bool replaces_unreadable) {
  if (auto written = write_data_file(guard, path, write_stats_json(stats), replaces_unreadable);
      !written) {
    return std::unexpected(EngineError::io(written.error()));
  }
  return {};
}

// `load_stats` for a caller that holds the stats lock.
LoadedStats load_stats_locked(const FileLock& guard, const std::filesystem::path& path) {
  StoredStats stored = read_stats_locked(path);
  std::optional<StatsFile>& parsed = stored.parsed;
  if (parsed && parsed->seeded_from_history) return {std::move(*parsed), {}, false};

  LoadedStats loaded{parsed ? std::move(*parsed) : StatsFile{}, {}, false};
  StatsFile& stats = loaded.stats;
  // The import counts dates and bytes; it needs none of the stored id lists.
  if (stats.lifetime_cleans == 0 && stats.lifetime_freed_bytes == 0) {
    seed_from_history(stats, loaded.seeded_from);
  }
  stats.seeded_from_history = true;
  const bool saved = save_stats_locked(guard, path, stats, stored.unreadable).has_value();
  loaded.replaces_unreadable = stored.unreadable && !saved;
  return loaded;
}

}  // namespace

std::filesystem::path stats_path() { return app_support_dir() / "stats.json"; }

StatsFile load_stats() {
  const std::filesystem::path path = stats_path();
  // The folder first, so that the lock file beside the statistics can be made.
  (void)create_parent_folder(path);
  const auto guard = lock_file(path, kStatsLockName);
  return load_stats_locked(guard, path).stats;
}

LifetimeTotals load_lifetime_totals() {
  const std::filesystem::path path = stats_path();
  (void)create_parent_folder(path);
  const auto guard = lock_file(path, kStatsLockName);
  // A file seeded already is all there is to it; any other is seeded and written whole first.
  if (const StoredStats stored = read_stats_locked(path, /*keep_categories=*/false);
      stored.parsed && stored.parsed->seeded_from_history) {
    return lifetime_totals(*stored.parsed);
  }
  return lifetime_totals(load_stats_locked(guard, path).stats);
}

namespace {

// The folder of the statistics, made first so that the lock file beside them can be.
std::expected<void, EngineError> create_stats_folder(const std::filesystem::path& path) {
  if (auto created = create_parent_folder(path); !created) {
    return std::unexpected(EngineError::io(created.error()));
  }
  return {};
}

}  // namespace

std::expected<void, EngineError> save_stats(const StatsFile& stats) {
  const std::filesystem::path path = stats_path();
  if (auto created = create_stats_folder(path); !created) return created;
  const auto guard = lock_file(path, kStatsLockName);
  return save_stats_locked(guard, path, stats,
                           read_stats_locked(path, /*keep_categories=*/false).unreadable);
}

namespace {

// `record_clean_in_stats` for a caller that holds the stats lock.
std::expected<LifetimeTotals, EngineError> record_clean_locked(
    const FileLock& guard, const std::filesystem::path& path, std::uint64_t freed_bytes,
    UtcTime clean_time, const std::vector<HistoryCategory>& categories) {
  LoadedStats loaded = load_stats_locked(guard, path);
  StatsFile& stats = loaded.stats;

  // A clean is appended to the history before it is counted. When the statistics were just
  // rebuilt from that history, the clean is in the totals already and must not count twice.
  const bool counted_by_seeding = std::find(loaded.seeded_from.begin(), loaded.seeded_from.end(),
                                            clean_time) != loaded.seeded_from.end();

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

  if (auto saved = save_stats_locked(guard, path, stats, loaded.replaces_unreadable); !saved) {
    return std::unexpected(saved.error());
  }
  return lifetime_totals(stats);
}

}  // namespace

std::expected<LifetimeTotals, EngineError> record_clean_in_stats(
    std::uint64_t freed_bytes, UtcTime clean_time, const std::vector<HistoryCategory>& categories) {
  const std::filesystem::path path = stats_path();
  if (auto created = create_stats_folder(path); !created) return std::unexpected(created.error());
  // One critical section from the read to the write: concurrent cleans are all counted.
  const auto guard = lock_file(path, kStatsLockName);
  return record_clean_locked(guard, path, freed_bytes, clean_time, categories);
}

std::expected<HistoryEntry, EngineError> record_finished_clean(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown,
    std::vector<PartlyCleaned> partly_cleaned) {
  const std::filesystem::path path = stats_path();
  (void)create_parent_folder(path);
  // Held across the append and the count (the history lock is taken inside, in the usual
  // order), so no other clean can rebuild the statistics from a history that already holds
  // this entry and then see it counted a second time.
  const auto guard = lock_file(path, kStatsLockName);
  std::vector<HistoryCategory> categories = category_breakdown;
  auto entry =
      append_history_entry(std::move(item_ids), requested_bytes, freed_bytes, std::move(skipped),
                           std::move(category_breakdown), std::move(partly_cleaned));
  if (entry) (void)record_clean_locked(guard, path, freed_bytes, entry->timestamp, categories);
  return entry;
}

}  // namespace bw
