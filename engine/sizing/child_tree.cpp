#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "walk/folder_reader.hpp"
#include "walk/mount_table.hpp"

namespace bw {

ChildSizes scan_child_tree(const std::filesystem::path& given, std::uint64_t budget_secs) {
  ChildSizes result;
  // A folder that is a link gives no children: they would be the children of its target.
  const std::filesystem::path folder = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result;

  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::seconds(static_cast<std::int64_t>(budget_secs));
  FolderReader listing(folder);
  if (!listing.is_open()) {
    result.permission_denied = listing.error() == EPERM || listing.error() == EACCES;
    result.incomplete = true;
    return result;
  }

  while (const std::optional<std::string_view> next = listing.next()) {
    const std::string_view name = *next;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > budget) {
      scan_partial_flag = true;
      break;
    }
    const std::filesystem::path child = folder / name;
    // Links are not followed, and a child that another file system is mounted on is not ours.
    struct statx child_st;
    if (::statx(AT_FDCWD, child.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
                &child_st) == 0 &&
        (S_ISLNK(child_st.stx_mode) || on_other_file_system(child_st, st.st_dev))) {
      continue;
    }
    if (name == "node_modules" || is_skipped_dir_name(name) || is_protected(child)) continue;

    const auto left = budget > elapsed ? budget - elapsed : std::chrono::nanoseconds(0);
    PathSize size = walk_size(child, left);
    if (size.permission_denied) result.permission_denied = true;
    if (size.incomplete) result.incomplete = true;
    result.children.emplace_back(child, size);
  }
  if (listing.error() != 0) result.incomplete = true;
  return result;
}

}  // namespace bw
