#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "walk/folder_reader.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

// Sizes the children within what is left of the budget. Each gets an equal share of what is
// left when its turn comes, so one deep folder cannot take the time of all the others; the time
// left over once every child has had its turn goes to those that were cut short, again shared.
// nullopt for a child the budget ran out before.
// A file child is measured from its listing, as walk_size would measure it.
struct Child {
  std::filesystem::path path;
  std::optional<PathSize> file_size;
};

std::vector<std::optional<PathSize>> size_children_fairly(const std::vector<Child>& children,
                                                          Clock::time_point start,
                                                          std::chrono::nanoseconds budget) {
  std::vector<std::optional<PathSize>> sizes(children.size());
  std::vector<std::size_t> turn;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].file_size) {
      sizes[i] = children[i].file_size;
    } else {
      turn.push_back(i);
    }
  }
  for (int round = 0; round < 2 && !turn.empty(); ++round) {
    for (std::size_t k = 0; k < turn.size(); ++k) {
      const std::chrono::nanoseconds left = budget - (Clock::now() - start);
      if (left <= std::chrono::nanoseconds::zero()) return sizes;
      const auto waiting = static_cast<std::chrono::nanoseconds::rep>(turn.size() - k);
      sizes[turn[k]] = walk_size(children[turn[k]].path, left / waiting);
    }
    std::erase_if(turn, [&](std::size_t i) { return !sizes[i]->timed_out; });
  }
  return sizes;
}

}  // namespace

ChildSizes scan_child_tree(const std::filesystem::path& given, std::uint64_t budget_secs) {
  ChildSizes result;
  // A folder that is a link gives no children: they would be the children of its target.
  const std::filesystem::path folder = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result;

  const auto start = Clock::now();
  const std::chrono::nanoseconds budget =
      std::chrono::seconds(static_cast<std::int64_t>(budget_secs));
  FolderReader listing(folder);
  if (!listing.is_open()) {
    result.permission_denied = listing.error() == EPERM || listing.error() == EACCES;
    result.incomplete = true;
    return result;
  }

  std::vector<Child> children;
  while (const std::optional<std::string_view> next = listing.next()) {
    const std::string_view name = *next;
    if (Clock::now() - start > budget) {
      scan_partial_flag = true;
      break;
    }
    std::filesystem::path child = folder / name;
    // Links are not followed, and a child that another file system is mounted on is not ours.
    struct statx child_st;
    const bool known =
        ::statx(AT_FDCWD, child.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME, &child_st) == 0;
    if (known && (S_ISLNK(child_st.stx_mode) || on_other_file_system(child_st, st.st_dev))) {
      continue;
    }
    if (name == "node_modules" || is_skipped_dir_name(name) || is_protected(child)) continue;
    std::optional<PathSize> file_size;
    if (known && S_ISREG(child_st.stx_mode)) {
      file_size.emplace();
      file_size->bytes = allocated_size(child_st.stx_blocks, child_st.stx_size);
      file_size->file_count = 1;
      file_size->newest_mtime =
          file_time_of(timespec{child_st.stx_mtime.tv_sec, child_st.stx_mtime.tv_nsec});
    }
    children.push_back({std::move(child), file_size});
  }
  if (listing.error() != 0) result.incomplete = true;

  const bool cut_before = scan_partial_flag;
  const std::vector<std::optional<PathSize>> sizes = size_children_fairly(children, start, budget);
  // A child cut short in the first round and finished in the second was measured whole.
  scan_partial_flag = cut_before;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!sizes[i]) {
      scan_partial_flag = true;
      continue;
    }
    if (sizes[i]->timed_out) scan_partial_flag = true;
    if (sizes[i]->permission_denied) result.permission_denied = true;
    if (sizes[i]->incomplete) result.incomplete = true;
    result.children.emplace_back(std::move(children[i].path), *sizes[i]);
  }
  return result;
}

}  // namespace bw
