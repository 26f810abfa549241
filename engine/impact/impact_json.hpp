#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "impact/records.hpp"

namespace bw {

// The text of the history and statistics files: pretty JSON with the keys in record order,
// times as RFC 3339 in UTC, paths as (lossy) UTF-8 text.
std::string write_history_json(const HistoryFile& history);
std::string write_stats_json(const StatsFile& stats);

// The records as JSON values, keys in record order; the files, the clean's result and the
// command replies share them. A skipped item's path is written as lossy text, or null.
nlohmann::ordered_json optional_time_json(const std::optional<UtcTime>& time);
nlohmann::ordered_json history_category_json(const HistoryCategory& category);
nlohmann::ordered_json history_categories_json(const std::vector<HistoryCategory>& categories);
nlohmann::ordered_json skip_reason_json(const SkipReason& skip);
nlohmann::ordered_json partly_cleaned_json(const PartlyCleaned& part);
nlohmann::ordered_json history_entry_json(const HistoryEntry& entry);
// The entries as a compact JSON list, as history_entry_json's values dumped compactly (invalid
// UTF-8 replaced), written straight into the text.
std::string history_entries_compact_json(const std::vector<HistoryEntry>& entries);
// The categories as history_categories_json's value dumped compactly, appended to `out`.
void append_categories_compact_json(std::string& out,
                                    const std::vector<HistoryCategory>& categories);

// One entry of the history file, read as read_history_json reads each; nullopt when it is not
// a valid entry.
std::optional<HistoryEntry> read_history_entry(const nlohmann::ordered_json& value);

// Reads the files' text strictly. Wrong types, a negative, fractional or too large count, a
// missing required key, a bad time, a duplicate key or trailing text give nullopt. Unknown
// keys are ignored. An entry's `category_breakdown` and `partly_cleaned` may be missing (older
// files), and then read as empty; when present they are read as strictly as the rest.
std::optional<HistoryFile> read_history_json(std::string_view text);
std::optional<StatsFile> read_stats_json(std::string_view text);

}  // namespace bw
