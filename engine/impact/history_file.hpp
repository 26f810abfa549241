#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "error/engine_error.hpp"
#include "impact/records.hpp"

namespace bw {

// At most this many entries remain after an append; the oldest roll off.
inline constexpr std::size_t kHistoryLimit = 200;

// The history file under the application support folder; HOME is read on every call.
std::filesystem::path history_path();

// The stored entries, newest first, as they are in the file (neither sorted nor cut). A missing
// or unreadable file reads as an empty history. Never fails.
std::vector<HistoryEntry> load_history();

// The newest `count` stored entries, of which only the first `with_item_ids` carry their item
// ids (the others' lists are empty): what a caller shows, without every stored id list. While
// the file stays the one last read or written, the answer comes from what was kept of it then.
std::vector<HistoryEntry> load_history_entries(std::size_t count, std::size_t with_item_ids);

// Hands each stored entry in turn to `take`, without its item ids, keeping none of them: for a
// caller that needs a sum over the whole history, not the history. False when a file is there
// but could not be read as a history; what was taken must then be dropped.
bool read_history_without_ids(const std::function<void(HistoryEntry&&)>& take);

// Records a finished clean at the front of the history (a new id, the current time) and keeps
// the newest 200 entries. Returns the entry as stored, or the I/O error, in which case nothing
// was recorded. Concurrent appends, in this process and in others, are serialised, so none is
// lost: an append never writes without the history's lock, and fails with that lock's error
// when it cannot be had. A file that was there but unreadable is kept aside before it is
// replaced.
std::expected<HistoryEntry, EngineError> append_history_entry(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown,
    std::vector<PartlyCleaned> partly_cleaned = {});

}  // namespace bw
