#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "support/parallel_stretches.hpp"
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
  std::string name;
  std::optional<PathSize> file_size;
  EntryLook look;
};

std::vector<std::optional<PathSize>> size_children_fairly(const std::filesystem::path& folder,
                                                          const std::vector<Child>& children,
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
      sizes[turn[k]] = walk_size(folder / children[turn[k]].name, left / waiting);
    }
    std::erase_if(turn, [&](std::size_t i) { return !sizes[i]->timed_out; });
  }
  return sizes;
}

// Names a thread takes, at the least, when the children of a folder are looked at by several: a
// look costs a few microseconds, starting a thread some tens.
constexpr std::size_t kNamesPerThread = 4096;
// Names looked at between two readings of the clock.
constexpr std::size_t kLooksPerClockReading = 256;

// The children of one listing, looked at inside the folder open as `folder_fd` (never following
// a link) and judged from the folder's verdict and their names, so that no child costs a look-up
// of its whole path; in listing order. A folder of many names is looked at by several threads,
// each taking its own stretch of the names. Names the deadline comes before are left out, and
// the thread marked partial.
class ChildLooks {
 public:
  ChildLooks(int folder_fd, const std::filesystem::path& folder, dev_t device)
      : folder_fd_(folder_fd),
        device_(device),
        policy_(process_policy()),
        normal_folder_(normalize_path_text(folder.native())),
        trail_(policy_.verdict_normal(normal_folder_).trail) {}

  std::vector<Child> children(const std::vector<std::string>& names, Clock::time_point deadline) {
    std::vector<std::optional<Child>> slots(names.size());
    std::atomic<bool> cut{false};
    in_parallel_stretches(names.size(), kNamesPerThread, [&](std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) {
        if ((i - first) % kLooksPerClockReading == 0 && Clock::now() > deadline) {
          cut = true;
          return;
        }
        slots[i] = child_named(names[i]);
      }
    });
    if (cut) scan_partial_flag = true;
    std::vector<Child> children;
    children.reserve(names.size());
    for (std::optional<Child>& slot : slots) {
      if (slot) children.push_back(std::move(*slot));
    }
    return children;
  }

 private:
  // None for a child that is not offered: a link, of another file system, a skipped name or a
  // protected place.
  std::optional<Child> child_named(const std::string& name) const {
    struct statx st;
    const bool known =
        ::statx(folder_fd_, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME, &st) == 0;
    // Links are not followed, and a child that another file system is mounted on is not ours.
    if (known && (S_ISLNK(st.stx_mode) || on_other_file_system(st, device_))) return std::nullopt;
    if (name == "node_modules" || is_skipped_dir_name(name) ||
        policy_.entry_verdict(normal_folder_, name, trail_).is_protected) {
      return std::nullopt;
    }
    Child child{name, std::nullopt, known ? entry_look_of(st) : EntryLook{}};
    if (known && S_ISREG(st.stx_mode)) {
      child.file_size.emplace();
      child.file_size->bytes = allocated_size(st.stx_blocks, st.stx_size);
      child.file_size->file_count = 1;
      child.file_size->newest_mtime =
          file_time_of(timespec{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec});
    }
    return child;
  }

  int folder_fd_;
  dev_t device_;
  const ProtectedPolicy& policy_;
  std::string normal_folder_;
  ProtectedTrail trail_;
};

}  // namespace

ChildSizes scan_child_tree(const std::filesystem::path& given, std::uint64_t budget_secs) {
  // A folder that is a link gives no children: they would be the children of its target.
  const std::filesystem::path folder = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ChildSizes result;
    result.permission_denied = errno == EPERM || errno == EACCES;
    result.incomplete = true;
    return result;
  }
  ChildSizes result = scan_child_tree_at(fd, folder, budget_secs);
  ::close(fd);
  return result;
}

ChildSizes scan_child_tree_at(int folder_fd, const std::filesystem::path& given,
                              std::uint64_t budget_secs) {
  ChildSizes result;
  const std::filesystem::path folder = without_trailing_slashes(given.native());
  struct stat st;
  if (::fstat(folder_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return result;

  const auto start = Clock::now();
  const std::chrono::nanoseconds budget =
      std::chrono::seconds(static_cast<std::int64_t>(budget_secs));
  FolderReader listing = FolderReader::held(folder_fd);
  if (!listing.is_open()) {
    result.permission_denied = listing.error() == EPERM || listing.error() == EACCES;
    result.incomplete = true;
    return result;
  }

  std::vector<std::string> names;
  while (const std::optional<std::string_view> next = listing.next()) {
    if (Clock::now() - start > budget) {
      scan_partial_flag = true;
      break;
    }
    names.emplace_back(*next);
  }
  std::vector<Child> children =
      ChildLooks(listing.fd(), folder, st.st_dev).children(names, start + budget);
  if (listing.error() != 0) result.incomplete = true;

  const bool cut_before = scan_partial_flag;
  const std::vector<std::optional<PathSize>> sizes =
      size_children_fairly(folder, children, start, budget);
  // A child cut short in the first round and finished in the second was measured whole.
  scan_partial_flag = cut_before;
  result.children.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!sizes[i]) {
      scan_partial_flag = true;
      continue;
    }
    if (sizes[i]->timed_out) scan_partial_flag = true;
    if (sizes[i]->permission_denied) result.permission_denied = true;
    if (sizes[i]->incomplete) result.incomplete = true;
    result.children.push_back({std::move(children[i].name), *sizes[i], children[i].look});
  }
  return result;
}

}  // namespace bw
