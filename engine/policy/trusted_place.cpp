#include "policy/trusted_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"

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
std::vector<fs::path> home_forms(const ProtectedPaths& paths) {
  std::vector<fs::path> forms;
  if (paths.home.is_absolute()) forms.push_back(paths.home);
  if (paths.real_home) forms.push_back(*paths.real_home);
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
  const auto in_or_directly_in = [&](const fs::path& place) {
    return paths_equal(place, real) || paths_equal(place, real.parent_path());
  };
  const auto below = [&](const fs::path& place) { return strictly_within(place, real); };
  const auto within = [&](const fs::path& place) { return path_within(place, real); };
  return std::ranges::any_of(places.temporary, in_or_directly_in) ||
         std::ranges::any_of(places.volume_roots, in_or_directly_in) ||
         std::ranges::any_of(places.home_parents, below) ||
         std::ranges::any_of(places.homes, within);
}

// The home folder, a folder above it, or a folder that holds one of its protected places.
bool holds_home_place(const fs::path& real, const std::vector<fs::path>& homes,
                      const ProtectedPaths& paths) {
  return std::ranges::any_of(homes, [&](const fs::path& home) {
    if (path_within(real, home)) return true;
    return std::ranges::any_of(paths.home_relative_paths, [&](const fs::path& relative) {
      return path_within(real, home / relative);
    });
  });
}

std::unexpected<std::string> refused(const fs::path& path, std::string_view why) {
  return std::unexpected(path_text(path) + " " + std::string(why));
}

}  // namespace

std::expected<fs::path, std::string> trusted_place(const fs::path& path, PlaceKind kind,
                                                   const ProtectedPolicy& policy, PlaceRule rule,
                                                   const SharedPlaces& places) {
  // The system sees a path only up to its first NUL byte, while the checks and the item read
  // the whole text; a relative path would be measured against the working folder.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) {
    return refused(path, "is not an absolute path");
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return refused(path, "cannot be looked at: " + std::string(std::strerror(errno)));
  const std::optional<fs::path> real = real_path(path);
  if (!real) return refused(path, "has no real path that can be told");
  if (kind == PlaceKind::folder && !S_ISDIR(st.st_mode)) return refused(*real, "is not a folder");
  const bool is_protected = rule == PlaceRule::media_open
                                ? policy.is_protected_media(real->native())
                                : policy.is_protected(real->native());
  const std::vector<fs::path> homes = home_forms(policy.paths());
  if (is_protected || holds_home_place(*real, homes, policy.paths())) {
    return refused(*real, "is or holds a protected place");
  }
  if (st.st_uid != ::geteuid()) return refused(*real, "belongs to another user");
  if (is_mount_point(*real, st)) return refused(*real, "is a mount point");
  const bool in_home = std::ranges::any_of(
      homes, [&](const fs::path& home) { return strictly_within(home, *real); });
  if (!in_home &&
      (depth(*real) < 3 || in_shared_place(*real, places) || (st.st_mode & S_IWOTH) != 0)) {
    return refused(*real, "is a shared or system folder");
  }
  return *real;
}

}  // namespace bw
