/*
 * Checks whether the user's Trash folder can be listed and counts its entries, falling back to
 * Finder's count when it cannot, and renders the result as JSON. Both the check and the count open
 * the folder without following a link in its place.
 */
#include "system/trash_access.hpp"

#include "platform/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "support/home.hpp"
#include "support/saturating.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder itself, never what a link in its place points at.
DirHandle open_listing(const std::filesystem::path& dir) {
  // O_NOFOLLOW fails when the last component is a symlink, and O_DIRECTORY fails on anything but a
  // directory.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return DirHandle(nullptr, ::closedir);
  DirHandle listing(::fdopendir(fd), ::closedir);
  // When fdopendir fails, no DIR owns the descriptor, so it is closed here; on success, closedir
  // closes it.
  if (!listing) ::close(fd);
  return listing;
}

std::uint64_t count_entries(const std::filesystem::path& dir) {
  const DirHandle listing = open_listing(dir);
  if (!listing) return 0;
  std::uint64_t count = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    // Only "." and ".." are left out; other dot-names count.
    if (name != "." && name != "..") count = sat_add(count, 1);
  }
  return count;
}

}  // namespace

bool trash_listable(const std::filesystem::path& dir) {
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && open_listing(dir) != nullptr;
}

TrashAccess check_trash_access() {
  const std::filesystem::path trash = trash_dir();
  if (!trash_listable(trash)) {
    // A Finder count that fails reads as 0, so full disk access is asked for only when Finder
    // reports at least one item.
    const std::uint64_t count = finder_trash_count().value_or(0);
    return TrashAccess{false, count, count > 0};
  }
  return TrashAccess{true, count_entries(trash), false};
}

std::string trash_access_json(const TrashAccess& access) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["readable"] = access.readable;
  out["item_count"] = access.item_count;
  out["needs_full_disk_access"] = access.needs_full_disk_access;
  return out.dump();
}

}  // namespace bw
