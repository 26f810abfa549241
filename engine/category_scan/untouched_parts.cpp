/*
 * Finds the first part of a folder that a clean cannot remove, checking in a fixed order. It looks
 * at mount points below the folder first, then at what this thread's sizing walk already recorded,
 * then, unless running as root, runs a time-bounded parallel walk for folders of another owner.
 * partly_cleaned_note turns a found part into the text of a scan note.
 */
#include "category_scan/untouched_parts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"
#include "walk/dir_walker.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kForeignFolderSearchLimit{10};

std::optional<UntouchedPart> first_mount_below(const fs::path& real_folder,
                                               const std::vector<fs::path>& mounts) {
  for (const fs::path& point : mounts) {
    // The folder's own mount point is excluded. Only a mount strictly inside the folder counts.
    if (path_within(real_folder, point) && !paths_equal(point, real_folder)) {
      return UntouchedPart{point, "is on another file system"};
    }
  }
  return std::nullopt;
}

// Folders of another owner below the folder `top` describes, searched by the parallel walker;
// only folders are entered, and other file systems are not.
std::optional<UntouchedPart> first_foreign_folder(const fs::path& real_folder,
                                                  const struct stat& top) {
  const uid_t self = ::geteuid();
  std::mutex mutex;
  std::optional<UntouchedPart> found;
  std::atomic<bool> done = false;
  // The walker enters a folder only when this returns true. Errors, non-folders, entries on
  // another device, and everything after a find are refused.
  const ListingFilter folders_of_ours = [&](const WalkItem& entry) {
    if (done.load(std::memory_order_relaxed) || entry.error != 0 || !entry.stat.is_dir() ||
        entry.stat.leaves(top.st_dev)) {
      return false;
    }
    if (!is_foreign_folder(entry.stat, self)) return true;
    std::string path;
    entry.path_into(path);
    const std::lock_guard lock(mutex);
    // Several walker threads may find foreign folders at once. The lock keeps only the first, and
    // `done` stops the filter and the loop.
    if (!found) found = UntouchedPart{std::move(path), "belongs to another user"};
    done = true;
    return false;
  };
  {
    // Bounded, so that a huge cache still fits its category's time budget; a search cut short
    // tells nothing.
    const auto deadline = std::chrono::steady_clock::now() + kForeignFolderSearchLimit;
    DirWalk walk(real_folder.native(), folders_of_ours);
    std::deque<WalkBatch> batches;
    // Stops on a find, at the deadline, or when the walk has nothing left. The batches themselves
    // are never read.
    while (!done.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline &&
           walk.next(batches)) {
    }
  }
  const std::lock_guard lock(mutex);
  return found;
}

}  // namespace

std::optional<UntouchedPart> first_untouched_part(const fs::path& real_folder,
                                                  const std::vector<fs::path>& mounts) {
  struct stat top {};
  // lstat, so a link, even one to a folder, gives nothing.
  if (::lstat(real_folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return std::nullopt;
  if (auto mount = first_mount_below(real_folder, mounts)) return mount;
  // A folder already walked whole answers from that walk, which may be nothing, without a second
  // search.
  if (const WalkedFolder* walked = walked_folder(real_folder)) return walked->part;
  // The administrator may empty any folder.
  if (::geteuid() == 0) return std::nullopt;
  return first_foreign_folder(real_folder, top);
}

std::string partly_cleaned_note(const fs::path& item, const UntouchedPart& part) {
  return path_text(item) + " holds " + path_text(part.path) + ", which " + part.why +
         ", so it will not be wholly cleaned.";
}

}  // namespace bw
