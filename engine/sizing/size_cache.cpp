/*
 * Keeps a process-wide map from a folder's path, in component form, to its last stored size,
 * guarded by one mutex. Each entry carries the folder's own modification time when it was stored,
 * so it can be judged still valid. Every function catches exceptions and acts as if there were no
 * entry.
 */
#include "sizing/size_cache.hpp"

#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include "policy/path_lexical.hpp"

namespace bw {
namespace {

struct SizeCache {
  std::mutex mutex;
  std::unordered_map<std::string, CachedSize> entries;
};

SizeCache& size_cache() {
  // Never destroyed: walks still running on pool threads at exit go on using it.
  static SizeCache* cache = new SizeCache;
  return *cache;
}

}  // namespace

std::optional<CachedSize> cached_dir_size(const std::filesystem::path& dir) {
  try {
    // Paths that name the same components share one key.
    const std::string key = component_form(dir.native());
    SizeCache& cache = size_cache();
    std::lock_guard guard(cache.mutex);
    const auto it = cache.entries.find(key);
    if (it == cache.entries.end()) return std::nullopt;
    // Copied out while the lock is held, so a later store does not change it.
    return it->second;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool size_cache_is_empty() {
  try {
    SizeCache& cache = size_cache();
    std::lock_guard guard(cache.mutex);
    return cache.entries.empty();
  } catch (const std::exception&) {
    // A cache that cannot be read is reported as empty.
    return true;
  }
}

void cache_dir_size(const std::filesystem::path& dir, const PathSize& size) {
  // A folder whose own time cannot be read is never cached, since no entry of it could be checked
  // later.
  const std::optional<std::uint64_t> root_mtime = mtime_ms_of(dir);
  if (!root_mtime) return;
  try {
    CachedSize entry;
    entry.newest_mtime_ms =
        size.newest_mtime ? system_time_to_ms(*size.newest_mtime) : std::nullopt;
    entry.bytes = size.bytes;
    entry.linked_bytes = size.linked_bytes;
    entry.file_count = size.file_count;
    entry.root_mtime_ms = *root_mtime;
    std::string key = component_form(dir.native());
    SizeCache& cache = size_cache();
    std::lock_guard guard(cache.mutex);
    cache.entries.insert_or_assign(std::move(key), entry);
  } catch (const std::exception&) {
    // Best-effort: an entry that cannot be stored is a walk repeated later.
  }
}

void clear_size_cache() {
  try {
    SizeCache& cache = size_cache();
    std::lock_guard guard(cache.mutex);
    cache.entries.clear();
  } catch (const std::exception&) {
  }
}

}  // namespace bw
