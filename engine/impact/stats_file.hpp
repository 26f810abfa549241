#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "error/engine_error.hpp"
#include "impact/records.hpp"

namespace bw {

// The statistics file under the application support folder; HOME is read on every call.
std::filesystem::path stats_path();

// The lifetime statistics. A missing or unreadable file starts from zero; unless the file
// says it was seeded already, zero totals are seeded once from the history, the seeded flag is
// set, and the file is written back (a failed write is ignored). Never fails.
// Every write of the statistics holds their lock against other processes (without it, nothing
// is written and the lock's error is returned), and keeps a file that was there but unreadable
// aside before replacing it.
StatsFile load_stats();

// The totals of load_stats, with the categories of a file seeded already read as strictly but
// not kept.
LifetimeTotals load_lifetime_totals();

// Writes the statistics file whole; returns the I/O error, if any.
std::expected<void, EngineError> save_stats(const StatsFile& stats);

// Counts one finished clean (unless it freed nothing and named no category), merges its
// categories into the per-category totals, and saves. Returns the updated totals or the I/O
// error of the save.
std::expected<LifetimeTotals, EngineError> record_clean_in_stats(
    std::uint64_t freed_bytes, UtcTime clean_time, const std::vector<HistoryCategory>& categories);

// A finished clean in both files: `append_history_entry`, then, when that succeeded,
// `record_clean_in_stats` for the new entry, with the statistics held across both. Returns the
// entry or the append's error; a failed statistics save is not reported.
std::expected<HistoryEntry, EngineError> record_finished_clean(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown,
    std::vector<PartlyCleaned> partly_cleaned = {});

}  // namespace bw
