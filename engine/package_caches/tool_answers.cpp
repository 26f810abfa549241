#include "package_caches/tool_answers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "support/home.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

std::size_t depth(const fs::path& normal) {
  return static_cast<std::size_t>(std::distance(normal.begin(), normal.end()));
}

bool strictly_within(const fs::path& base, const fs::path& path) {
  return path_within(base, path) && !paths_equal(base, path);
}

// The home folder as written and as it really is, where each is a folder below the root.
std::vector<fs::path> home_forms() {
  std::vector<fs::path> forms;
  const fs::path written = home_dir();
  if (!written.is_absolute()) return forms;
  forms.push_back(normalize_path(written));
  if (auto real = real_path(written)) forms.push_back(std::move(*real));
  std::erase_if(forms, [](const fs::path& form) { return depth(form) < 2; });
  return forms;
}

// A folder another file system is mounted on (the system says so where it can; otherwise its
// device differs from its parent's).
bool is_mount_point(const fs::path& real, const struct stat& st) {
  struct statx stx {};
  if (::statx(AT_FDCWD, real.c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0 &&
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat parent {};
  return ::stat(real.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev;
}

bool in_shared_place(const fs::path& real, const SharedPlaces& places) {
  const auto is = [&](const fs::path& place) { return paths_equal(place, real); };
  const auto within = [&](const fs::path& place) { return path_within(place, real); };
  const auto in_or_directly_in = [&](const fs::path& place) {
    return is(place) || paths_equal(place, real.parent_path());
  };
  const auto below = [&](const fs::path& place) { return strictly_within(place, real); };
  return std::ranges::any_of(places.temporary, is) ||
         std::ranges::any_of(places.volume_roots, in_or_directly_in) ||
         std::ranges::any_of(places.home_parents, below) ||
         std::ranges::any_of(places.homes, within);
}

}  // namespace

bool can_be_own_cache(const fs::path& folder, const SharedPlaces& places) {
  // The system sees a path only up to its first NUL byte, while the checks and the item read
  // the whole text; a relative path would be measured against the working folder.
  if (!folder.is_absolute() || folder.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  const std::optional<fs::path> real = real_path(folder);
  if (!real) return false;

  const std::vector<fs::path> homes = home_forms();
  if (std::ranges::any_of(homes,
                          [&](const fs::path& home) { return strictly_within(home, *real); }))
    return true;
  if (std::ranges::any_of(homes, [&](const fs::path& home) { return path_within(*real, home); }))
    return false;
  if (depth(*real) < 3) return false;  // "/" and one component, "/opt"
  if (in_shared_place(*real, places)) return false;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  if (st.st_uid != ::geteuid()) return false;
  return !is_mount_point(*real, st);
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
