/*
 * Decides what a tool's reported folder or byte count is accepted for. own_cache_folder runs the
 * shared place check and notes refused folders that exist. volume_bytes and plausible_tool_size
 * bound a reported size by the volume holding the data.
 */
#include "package_caches/tool_answers.hpp"

#include <sys/statvfs.h>

#include <limits>
#include <utility>

#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "policy/protected_paths.hpp"
#include "support/saturating.hpp"

namespace bw {

std::optional<std::filesystem::path> own_cache_folder(const std::filesystem::path& folder,
                                                      const SharedPlaces& places) {
  auto trusted =
      trusted_place(folder, PlaceKind::folder, current_home_policy(), PlaceRule::whole, places);
  if (!trusted) {
    // A folder named that is there and refused is a place found and not offered.
    if (folder.is_absolute() && path_exists(folder)) {
      add_scan_note(not_offered_note(trusted.error()));
    }
    return std::nullopt;
  }
  return std::move(*trusted);
}

std::optional<std::uint64_t> volume_bytes(const std::filesystem::path& place) {
  struct statvfs vfs {};
  std::filesystem::path folder = place;
  // statvfs fails on a missing path, so the loop climbs parent by parent. At the root, where
  // parent_path returns the same path, it gives up.
  while (::statvfs(folder.c_str(), &vfs) != 0) {
    if (folder == folder.parent_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  // sat_mul keeps a large block count times fragment size from wrapping around.
  return sat_mul(static_cast<std::uint64_t>(vfs.f_blocks),
                 static_cast<std::uint64_t>(vfs.f_frsize));
}

bool plausible_tool_size(std::uint64_t bytes, const std::filesystem::path& data_place) {
  const std::optional<std::uint64_t> volume = volume_bytes(data_place);
  // Without a volume size, only the largest 64-bit count is refused.
  if (!volume) return bytes < std::numeric_limits<std::uint64_t>::max();
  return bytes <= *volume;
}

}  // namespace bw
