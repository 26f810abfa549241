#include "impact/history_file.hpp"

#include "crypto/random.hpp"
#include "impact/impact_json.hpp"
#include "storage/file_lock.hpp"
#include "storage/unreadable_file.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"

namespace bw {

std::filesystem::path history_path() { return app_support_dir() / "history.json"; }

namespace {

// Readers and writers of the history hold it, so each sees and leaves a whole file.
constexpr std::string_view kHistoryLockName = "history file lock";

// The history as found on disk, for a caller that holds the history lock.
struct StoredHistory {
  std::vector<HistoryEntry> entries;
  bool unreadable = false;  // a file is there, but it could not be read as a history
};

StoredHistory read_history_locked(const std::filesystem::path& path) {
  const auto text = read_data_file(path);
  if (!text) return {{}, !is_missing_file(text.error())};
  auto history = read_history_json(*text);
  if (!history) return {{}, true};
  return {std::move(history->entries), false};
}

}  // namespace

std::vector<HistoryEntry> load_history() {
  const std::filesystem::path path = history_path();
  const auto guard = lock_file(path, kHistoryLockName);
  return read_history_locked(path).entries;
}

std::expected<HistoryEntry, EngineError> append_history_entry(
    std::vector<std::string> item_ids, std::uint64_t requested_bytes, std::uint64_t freed_bytes,
    std::vector<SkipReason> skipped, std::vector<HistoryCategory> category_breakdown) {
  const std::filesystem::path path = history_path();
  if (auto created = create_parent_folder(path); !created) {
    return std::unexpected(EngineError::io(created.error()));
  }

  // Held from the read to the rename, so that two appends cannot both start from the same
  // history and drop each other's entry.
  const auto guard = lock_file(path, kHistoryLockName);
  StoredHistory stored = read_history_locked(path);
  HistoryFile history{std::move(stored.entries)};

  HistoryEntry entry{uuid_v4(),   utc_now(),          std::move(item_ids),          requested_bytes,
                     freed_bytes, std::move(skipped), std::move(category_breakdown)};
  history.entries.insert(history.entries.begin(), entry);
  if (history.entries.size() > kHistoryLimit) history.entries.resize(kHistoryLimit);

  if (auto written = write_data_file(guard, path, write_history_json(history), stored.unreadable);
      !written) {
    return std::unexpected(EngineError::io(written.error()));
  }
  return entry;
}

}  // namespace bw
