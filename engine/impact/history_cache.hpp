#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "impact/records.hpp"

namespace bw {

// What the history file held when it was last read or written, kept for as long as the file
// stays the same one (its device, inode, size and times), so that the journal and the Impact
// report do not parse a full history of long id lists on every call. Every entry is kept, with
// its item ids for the first kCachedIdLists entries only.
inline constexpr std::size_t kCachedIdLists = 30;

struct HistorySnapshot {
  bool readable = true;               // false: the file is there but is no valid history
  std::vector<HistoryEntry> entries;  // newest first
};

// For callers that hold the history file's lock, so that the file cannot change meanwhile.
// Calls `use` with what is kept when it is still the file at `path` as it is now; false (and
// `use` not called) otherwise.
bool use_cached_history(const std::filesystem::path& path,
                        const std::function<void(const HistorySnapshot&)>& use);

// Keeps `snapshot` as what the file at `path` now holds; the item ids past the first
// kCachedIdLists entries are dropped. Nothing is kept when the file is missing.
void remember_history(const std::filesystem::path& path, HistorySnapshot snapshot);

}  // namespace bw
