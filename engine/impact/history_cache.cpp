#include "impact/history_cache.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <utility>

namespace bw {
namespace {

// The file is replaced whole by a rename, so a new content comes with a new inode, and times
// to the nanosecond tell an edit in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct KeptHistory {
  std::mutex mutex;
  std::filesystem::path path;
  FileIdentity identity;
  std::optional<HistorySnapshot> snapshot;
};

KeptHistory& kept_history() {
  // Never destroyed: a clean still running on a pool thread at exit may record its entry.
  static KeptHistory* kept = new KeptHistory;
  return *kept;
}

}  // namespace

bool use_cached_history(const std::filesystem::path& path,
                        const std::function<void(const HistorySnapshot&)>& use) {
  const std::optional<FileIdentity> now = identity_of(path);
  if (!now) return false;
  KeptHistory& kept = kept_history();
  const std::lock_guard lock(kept.mutex);
  if (!kept.snapshot || kept.path != path || !(kept.identity == *now)) return false;
  use(*kept.snapshot);
  return true;
}

void remember_history(const std::filesystem::path& path, HistorySnapshot snapshot) {
  const std::optional<FileIdentity> now = identity_of(path);
  for (std::size_t i = kCachedIdLists; i < snapshot.entries.size(); ++i) {
    std::vector<std::string>().swap(snapshot.entries[i].item_ids);
  }
  KeptHistory& kept = kept_history();
  const std::lock_guard lock(kept.mutex);
  if (!now) {
    kept.snapshot.reset();
    return;
  }
  kept.path = path;
  kept.identity = *now;
  kept.snapshot = std::move(snapshot);
}

}  // namespace bw
