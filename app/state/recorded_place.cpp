#include "state/recorded_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"

namespace bw {
namespace fs = std::filesystem;

PlaceMiss place_miss_of(int error_number) {
  switch (error_number) {
    // A folder on the way that is now a link or a file, or another object than the recorded.
    case ELOOP:
    case ENOTDIR:
    case ESTALE:
      return PlaceMiss::changed;
    // What a status query of the path fails with too: nothing there to measure.
    case ENOENT:
    case EACCES:
    case EPERM:
      return PlaceMiss::gone;
    default:
      return PlaceMiss::unreadable;
  }
}

std::expected<AnchoredPath, PlaceMiss> hold_recorded_place(
    const fs::path& path, const std::optional<ObjectPlace>& recorded) {
  auto entry = anchor_path(path);
  if (!entry) return std::unexpected(place_miss_of(entry.error()));
  if (!recorded) {
    struct stat st {};
    if (::fstatat(entry->parent.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return std::unexpected(PlaceMiss::changed);
    }
    return std::unexpected(place_miss_of(errno));
  }
  if (auto held = hold_to_place(*entry, *recorded); !held) {
    return std::unexpected(place_miss_of(held.error()));
  }
  return std::move(*entry);
}

std::expected<void, PlaceMiss> recheck_recorded_place(const fs::path& path,
                                                      const std::optional<ObjectPlace>& recorded) {
  if (auto held = hold_recorded_place(path, recorded); !held) {
    return std::unexpected(held.error() == PlaceMiss::unreadable ? PlaceMiss::unreadable
                                                                 : PlaceMiss::changed);
  }
  return {};
}

std::expected<UniqueFd, int> open_held_folder(const AnchoredPath& held) {
  UniqueFd folder(::openat(held.parent.get(), held.name.c_str(),
                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return std::unexpected(errno);
  if (held.recorded && !is_recorded_object(*held.recorded, st)) return std::unexpected(ESTALE);
  return folder;
}

std::expected<std::vector<MeasuredSupportPath>, PlaceMiss> measure_support_paths(
    const CatalogItem& item, std::chrono::nanoseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<fs::path> paths = listed_paths(item);
  std::vector<MeasuredSupportPath> measured;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const fs::path& path = paths[i];
    std::optional<ObjectPlace> recorded =
        i < item.listed_places.size() ? item.listed_places[i] : std::nullopt;
    // A path the scan did not find there was never part of the item.
    if (!recorded || is_protected_resolved(path)) continue;
    // Measured anew: a file is taken with its contents as they are now.
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) {
      recorded = with_current_contents(*recorded, st);
    }
    // Held before the walk, so nothing is measured elsewhere, and after it, so a swap while
    // walking is not measured either.
    if (auto before = hold_recorded_place(path, recorded); !before) {
      if (before.error() == PlaceMiss::gone) continue;
      return std::unexpected(before.error());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const PathSize size =
        walk_size(path, elapsed < limit ? limit - elapsed : std::chrono::nanoseconds::zero());
    if (auto after = recheck_recorded_place(path, recorded); !after) {
      return std::unexpected(after.error());
    }
    measured.push_back({path, size, *recorded});
    if (size.timed_out) break;
  }
  return measured;
}

bool is_app_leftovers(const CatalogItem& item) {
  return item.action_key && item.action_key->starts_with(kAppLeftoversPrefix);
}

}  // namespace bw
