#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/link_tally.hpp"
#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "sizing/untouched_part.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

bool is_permission_error(int err) { return err == EPERM || err == EACCES; }

// Any failure to read makes the total a lower bound; an entry gone between listing and reading
// it is simply no longer there.
void note_read_error(int err, bool listing, PathSize& size) {
  if (is_permission_error(err)) size.permission_denied = true;
  if (listing || err != ENOENT) size.incomplete = true;
}

void take_newer(std::optional<FileTime>& newest, const timespec& mtime) {
  const std::optional<FileTime> t = file_time_of(mtime);
  if (t && (!newest || *t > *newest)) newest = t;
}

// Entries counted between two readings of the clock: a reading costs more than counting an
// entry, and a batch of entries is counted in microseconds, so the limit still holds closely.
constexpr std::size_t kEntriesPerClockReading = 64;

// Whether an entry lies outside the measured root or is protected. Runs on the walker's
// threads (as the walk's EntryMark), so the path tests of many folders run at once. A folder's
// note is its policy trail: below a folder whose trail is known, an entry is judged from its
// name, so a deep tree costs no test that reads the whole path of each entry.
class OutsideOrProtected {
 public:
  explicit OutsideOrProtected(const std::filesystem::path& root)
      : root_normal_(normalize_path_text(root.native())) {}

  EntryMarking operator()(const WalkItem& item) const {
    if (item.kind == WalkItem::Kind::error) return false;
    const ProtectedPolicy& policy = process_policy();
    // A note is given only inside the root and on normal text, which an entry's path then is.
    if (item.parent_note != 0) {
      const ProtectedVerdict verdict =
          policy.entry_verdict(item.parent, item.name, item.parent_note);
      return {verdict.is_protected, verdict.trail};
    }
    thread_local std::string path;
    item.path_into(path);
    if (!is_normal_path_text(path)) {
      const std::string normal = normalize_path_text(path);
      return !normal_path_within(root_normal_, normal) || policy.is_protected_normal(normal);
    }
    if (!normal_path_within(root_normal_, path)) return true;
    const ProtectedVerdict verdict = policy.verdict_normal(path);
    return {verdict.is_protected, verdict.trail};
  }

 private:
  std::string root_normal_;
};

// Counts the yielded items of one walk on the calling thread, and finds on the way the first
// folder of another owner that this process may not empty.
class WalkCounter {
 public:
  void count(const WalkItem& item, PathSize& size) {
    if (item.kind == WalkItem::Kind::error) {
      note_read_error(item.error, true, size);
      return;
    }
    if (item.error == 0 && item.stat.is_dir() && !item.is_root()) look_for_foreign(item);
    if (item.marked) return;
    if (item.error != 0) {
      note_read_error(item.error, false, size);
      return;
    }
    const EntryStat& st = item.stat;
    if (st.is_symlink()) return;
    if (st.is_regular()) {
      // A file with several names is counted once, as du does: removing them frees it once.
      if (st.links > 1 && !links_.saw_name(st)) return;
      size.bytes = sat_add(size.bytes, allocated_size(st.blocks, st.size));
      size.file_count = sat_add(size.file_count, 1);
      take_newer(size.newest_mtime, st.mtime);
    } else if (st.is_dir()) {
      take_newer(size.newest_mtime, st.mtime);
    }
  }

  // Leaves out of the total the files whose other names lie outside what was walked.
  void finish(PathSize& size) const { leave_out_linked(size, links_.linked_from_elsewhere()); }

  // What the walk of the folder `root` tells of the parts a clean of it cannot remove, when it
  // entered every folder of it that a clean enters (`left_some_out` tells otherwise; other file
  // systems are told from the mount table, and hidden folders no such search enters).
  void remember_folders(const std::filesystem::path& root, bool left_some_out) const {
    if (left_some_out) return;
    std::optional<UntouchedPart> part;
    if (foreign_) part = UntouchedPart{*foreign_, "belongs to another user"};
    remember_walked_folder({root, std::move(part)});
  }

 private:
  void look_for_foreign(const WalkItem& item) {
    if (foreign_ || self_ == 0 || !is_foreign_folder(item.stat, self_)) return;
    foreign_.emplace();
    item.path_into(*foreign_);
  }

  LinkTally links_;
  uid_t self_ = ::geteuid();
  std::optional<std::string> foreign_;
};

}  // namespace

bool skip_dir_filter(const WalkItem& entry) {
  return entry.name != "node_modules" && !is_skipped_dir_name(entry.name);
}

PathSize walk_size(const std::filesystem::path& given, std::chrono::nanoseconds limit) {
  // Measured as the root itself: "link/" would be read through the link.
  const std::filesystem::path path = without_trailing_slashes(given.native());
  if (const std::optional<std::uint64_t> root_mtime = mtime_ms_of(path);
      root_mtime && !size_cache_is_empty()) {
    const std::optional<CachedSize> cached = cached_dir_size(path);
    if (cached && cached->root_mtime_ms == *root_mtime) {
      PathSize hit;
      hit.bytes = cached->bytes;
      hit.linked_bytes = cached->linked_bytes;
      hit.file_count = cached->file_count;
      if (cached->newest_mtime_ms) hit.newest_mtime = file_time_from_ms(*cached->newest_mtime_ms);
      return hit;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  PathSize size;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || is_protected(path)) return size;
  if (S_ISREG(st.st_mode)) {
    const EntryStat file = entry_stat_of(st);
    size.bytes = allocated_size(file.blocks, file.size);
    size.file_count = 1;
    size.newest_mtime = file_time_of(st.st_mtim);
    // A file with another name stays on the disk when this one goes.
    if (file.links > 1) leave_out_linked(size, size.bytes);
    return size;
  }

  WalkCounter counter;
  // Like du -x: a mount below the root, and anything on another device, is not measured.
  const dev_t device = st.st_dev;
  std::atomic<bool> left_some_out = false;
  const auto same_file_system = [device, &left_some_out](const WalkItem& entry) {
    if (!skip_dir_filter(entry)) {
      left_some_out.store(true, std::memory_order_relaxed);
      return false;
    }
    return entry.error != 0 || !entry.stat.leaves(device);
  };
  DirWalk walk(path.native(), same_file_system, OutsideOrProtected(path));
  std::deque<WalkBatch> batches;
  while (walk.next(batches)) {
    for (const WalkBatch& batch : batches) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i % kEntriesPerClockReading == 0 && std::chrono::steady_clock::now() - start > limit) {
          size.timed_out = true;
          scan_partial_flag = true;
          counter.finish(size);
          return size;
        }
        counter.count(batch[i], size);
      }
    }
  }

  counter.finish(size);
  counter.remember_folders(path, left_some_out.load(std::memory_order_relaxed));
  if (!size.incomplete) cache_dir_size(path, size);
  return size;
}

}  // namespace bw
