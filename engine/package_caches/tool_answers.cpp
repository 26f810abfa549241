#include "package_caches/tool_answers.hpp"

#include <sys/statvfs.h>

#include <limits>
#include <utility>

#include "policy/protected_paths.hpp"
#include "support/home.hpp"
#include "support/saturating.hpp"

namespace bw {

std::optional<std::filesystem::path> own_cache_folder(const std::filesystem::path& folder,
                                                      const SharedPlaces& places) {
  auto trusted =
      trusted_place(folder, PlaceKind::folder, current_home_policy(), PlaceRule::whole, places);
  if (!trusted) return std::nullopt;
  return std::move(*trusted);
}

std::optional<std::uint64_t> home_volume_bytes() {
  struct statvfs vfs {};
  if (::statvfs(home_dir().c_str(), &vfs) != 0 && ::statvfs("/", &vfs) != 0) return std::nullopt;
  return sat_mul(static_cast<std::uint64_t>(vfs.f_blocks),
                 static_cast<std::uint64_t>(vfs.f_frsize));
}

bool plausible_tool_size(std::uint64_t bytes) {
  const std::optional<std::uint64_t> volume = home_volume_bytes();
  if (!volume) return bytes < std::numeric_limits<std::uint64_t>::max();
  return bytes <= *volume;
}

}  // namespace bw
