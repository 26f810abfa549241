#include "impact/history_file.hpp"

#include <algorithm>
#include <limits>

#include "crypto/random.hpp"
#include "impact/history_cache.hpp"
#include "impact/history_stream.hpp"
#include "storage/data_file_reader.hpp"
#include "storage/file_lock.hpp"
#include "storage/unreadable_file.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"

namespace bw {

std::filesystem::path history_path() { return app_support_dir() / "history.json"; }

namespace {

// Readers and writers of the history hold it, so each sees and leaves a whole file.
constexpr std::string_view kHistoryLockName = "history file lock";

// What the history file holds, for a caller that holds the history lock: `take` gets each entry
// in turn (with its item ids when `keep_item_ids` asks for them). False when a file is there
// but could not be read as a history; the entries taken are then to be dropped.
bool read_history_locked(const std::filesystem::path& path,
                         const std::function<bool(std::size_t)>& keep_item_ids,
                         const std::function<void(HistoryEntry&&)>& take) {
  auto file = DataFileReader::open(path);
  if (!file) return is_missing_file(file.error());
  return read_history_stream(*file, keep_item_ids, take);
}

}  // namespace

std::vector<HistoryEntry> load_history() {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  return load_history_entries(kAll, kAll);
}

std::vector<HistoryEntry> load_history_entries(std::size_t count, std::size_t with_item_ids) {
  const std::filesystem::path path = history_path();
  const std::size_t id_lists = std::min(count, with_item_ids);
  std::vector<HistoryEntry> entries;
  const auto take = [&](const HistoryEntry& entry) {
    if (entries.size() == count) return;
    entries.push_back(entry);
    if (entries.size() > with_item_ids) entries.back().item_ids.clear();
  };
  const auto guard = lock_file(path, kHistoryLockName);
  const bool cacheable = id_lists <= kCachedIdLists;
  if (cacheable && use_cached_history(path, [&](const HistorySnapshot& kept) {
        if (kept.readable) std::ranges::for_each(kept.entries, take);
      })) {
    return entries;
  }

  HistorySnapshot read;
  read.readable = read_history_locked(
      path, [&](std::size_t index) { return index < std::max(id_lists, kCachedIdLists); },
      [&](HistoryEntry&& entry) { read.entries.push_back(std::move(entry)); });
  if (!read.readable) read.entries.clear();
  std::ranges::for_each(read.entries, take);
  if (cacheable) remember_history(path, std::move(read));
  return entries;
}

bool read_history_without_ids(const std::function<void(HistoryEntry&&)>& take) {
  const std::filesystem::path path = history_path();
  const auto guard = lock_file(path, kHistoryLockName);
  return read_history_locked(
      path, [](std::size_t) { return false; }, take);
}

std::expected<HistoryEntry, EngineError> append_history_entry(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown,
    std::vector<PartlyCleaned> partly_cleaned) {
  const std::filesystem::path path = history_path();
  if (auto created = create_parent_folder(path); !created) {
    return std::unexpected(EngineError::io(created.error()));
  }

  HistoryEntry entry{
      uuid_v4(),   utc_now(),          std::move(item_ids),           requested_bytes,
      freed_bytes, std::move(skipped), std::move(category_breakdown), std::move(partly_cleaned)};
  // Held from the read to the rename, so that two appends cannot both start from the same
  // history and drop each other's entry. The stored entries are read and written out again a
  // few at a time: neither the old file nor the new one is ever held whole.
  const auto guard = lock_file(path, kHistoryLockName);
  constexpr std::size_t kKeptStored = kHistoryLimit - 1;
  constexpr std::size_t kWrittenPieceBytes = 1 << 20;
  // What the new file holds, for the journal's next call; past the first entries, without ids.
  HistorySnapshot written_history{true, {entry}};
  bool readable = true;
  const auto carry_over = [&](const WriteBytes& write) {
    HistoryTextWriter text;
    text.add(entry);
    std::error_code fault;
    readable = read_history_locked(
        path, [](std::size_t index) { return index < kKeptStored; },
        [&](HistoryEntry&& old) {
          if (written_history.entries.size() > kKeptStored) return;
          text.add(old);
          if (!fault && text.written_bytes() >= kWrittenPieceBytes)
            fault = write(text.take_written());
          if (written_history.entries.size() >= kCachedIdLists) old.item_ids = {};
          written_history.entries.push_back(std::move(old));
        });
    // Not renamed: the file is kept aside and replaced by the new entry alone, below.
    if (!readable) return std::make_error_code(std::errc::illegal_byte_sequence);
    return fault ? fault : write(std::move(text).finish());
  };
  auto written = write_data_file_by(guard, path, carry_over, false);
  if (!readable) {
    HistoryTextWriter text;
    text.add(entry);
    written_history.entries.resize(1);
    written = write_data_file(guard, path, std::move(text).finish(), true);
  }
  if (!written) return std::unexpected(EngineError::io(written.error()));
  remember_history(path, std::move(written_history));
  return entry;
}

}  // namespace bw
