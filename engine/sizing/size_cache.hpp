#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "sizing/path_size.hpp"

namespace bw {

// A folder's size from an earlier complete walk, valid while the folder's own modification
// time is `root_mtime_ms`.
struct CachedSize {
  std::optional<std::uint64_t> newest_mtime_ms;
  std::uint64_t bytes = 0;
  std::uint64_t linked_bytes = 0;
  std::uint64_t file_count = 0;
  std::uint64_t root_mtime_ms = 0;
};

// The process-wide cache is keyed by path, compared component by component. It is best-effort:
// when it cannot be used, measuring simply goes on without it.
std::optional<CachedSize> cached_dir_size(const std::filesystem::path& dir);
bool size_cache_is_empty();
void cache_dir_size(const std::filesystem::path& dir, const PathSize& size);
void clear_size_cache();

}  // namespace bw
