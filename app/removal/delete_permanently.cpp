#include "removal/delete_permanently.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "removal/owner_access.hpp"
#include "sizing/path_size.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

// Folders deeper than this are closed while their sub-folders are emptied and opened again
// through ".." afterwards, so any depth fits within the descriptor limit.
constexpr std::size_t kMaxOpenFolders = 64;

// Independent sub-folders of the selected folder are emptied by this many threads at once.
constexpr unsigned kMaxRemovalThreads = 4;

constexpr std::string_view kFolderMoved = "a folder was moved while it was being removed";

// Everything one look at an entry must tell: its kind, identity, space and names.
constexpr unsigned kEntryMask =
    kRecordedObjectMask | STATX_NLINK | STATX_BLOCKS | STATX_MODE | STATX_UID;
constexpr int kLookFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Internal: the entry is of another file system than the tree.
constexpr int kOtherFileSystem = EXDEV;

// One folder on the way down: its listing (closed while too deep), identity, name, its own
// blocks, and whether something it holds stays (a mount below it).
struct Level {
  DIR* listing = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  std::uint64_t own_bytes = 0;
  bool keeps = false;
};

std::string failure_text(int error_number) {
  return error_number == ESTALE ? std::string(kFolderMoved) : os_error_text(error_number);
}

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The space an entry gives back once its last name goes: a file's allocated size, anything
// else (a folder, a link) its blocks.
std::uint64_t space_of(const struct statx& st) {
  if (S_ISREG(st.stx_mode)) return allocated_size(st.stx_blocks, st.stx_size);
  return sat_mul(st.stx_blocks, 512);
}

// A folder can be emptied once its owner may write and search it: the running user's own
// folder is given both; another owner's that refuses either fails with EACCES and stays.
std::expected<void, int> make_emptiable(int fd, const struct statx& st) {
  if (st.stx_uid == ::geteuid()) {
    return let_owner_write_and_search(fd, static_cast<mode_t>(st.stx_mode), st.stx_uid);
  }
  if (refuses_emptying(fd, st.stx_uid)) return std::unexpected(EACCES);
  return {};
}

// Opens a folder below `dir` for listing, never through a link, checks its identity and that
// it is on `device` and no mount's root (else kOtherFileSystem), and makes it emptiable.
std::expected<Level, int> open_level(int dir, const char* name, const struct statx* expected,
                                     dev_t device) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct statx st {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, kEntryMask, &st) != 0) return std::unexpected(errno);
  if (expected &&
      (statx_device(st) != statx_device(*expected) || st.stx_ino != expected->stx_ino)) {
    return std::unexpected(ESTALE);
  }
  if (on_other_file_system(st, device)) return std::unexpected(kOtherFileSystem);
  if (auto emptiable = make_emptiable(fd.get(), st); !emptiable)
    return std::unexpected(emptiable.error());
  DIR* listing = ::fdopendir(fd.get());
  if (!listing) return std::unexpected(errno);
  fd.release();
  return Level{listing, statx_device(st), static_cast<ino_t>(st.stx_ino),
               name,    space_of(st),     false};
}

void close_level(Level& level) {
  if (level.listing) ::closedir(level.listing);
  level.listing = nullptr;
}

// An entry that could not be removed, and why.
struct Stay {
  fs::path path;
  int error = 0;
};

// What one removal (or one thread of it) has freed and removed so far, the first mount it
// left, the entries it kept and those it could not remove: the first of these by path, so the
// one told does not depend on which thread met it first.
struct Tally {
  std::uint64_t freed = 0;
  std::uint64_t files = 0;
  std::optional<fs::path> kept;
  std::uint64_t kept_entries = 0;
  std::optional<fs::path> first_kept_entry;
  std::uint64_t stayed = 0;
  std::optional<Stay> first_stay;

  void keep(fs::path mount_point) {
    if (!kept) kept = std::move(mount_point);
  }
  void keep_entry(fs::path path) {
    ++kept_entries;
    if (!first_kept_entry || path.native() < first_kept_entry->native())
      first_kept_entry = std::move(path);
  }
  void stay(fs::path path, int error) {
    ++stayed;
    if (!first_stay || path.native() < first_stay->path.native())
      first_stay = Stay{std::move(path), error};
  }
  void add(const Tally& other) {
    freed = sat_add(freed, other.freed);
    files = sat_add(files, other.files);
    if (other.kept) keep(*other.kept);
    kept_entries = sat_add(kept_entries, other.kept_entries);
    if (other.first_kept_entry &&
        (!first_kept_entry || other.first_kept_entry->native() < first_kept_entry->native())) {
      first_kept_entry = other.first_kept_entry;
    }
    stayed = sat_add(stayed, other.stayed);
    if (other.first_stay &&
        (!first_stay || other.first_stay->path.native() < first_stay->path.native())) {
      first_stay = other.first_stay;
    }
  }
};

// True, counting it, when `keep` names the entry at `path`.
bool kept_entry(const KeepTest& keep, const fs::path& path, Tally& tally) {
  if (!keep || !keep(path)) return false;
  tally.keep_entry(path);
  return true;
}

enum class Step { done, is_folder, kept };

// Removes one entry that is not a folder, counting what it frees; a folder (it became one, or
// the listing did not say) is left to the caller; a mount is left as it is (kept). An entry
// already gone counts nothing.
std::expected<Step, int> remove_non_folder(int dir, const char* name, dev_t device,
                                           const fs::path& folder_path, Tally& tally) {
  struct statx st {};
  if (::statx(dir, name, kLookFlags, kEntryMask, &st) != 0) {
    if (errno == ENOENT) return Step::done;
    return std::unexpected(errno);
  }
  if (S_ISDIR(st.stx_mode)) return Step::is_folder;
  if (on_other_file_system(st, device)) {
    tally.keep(folder_path / name);
    return Step::kept;
  }
  // A file with other names gives its space back only if they went first: ask it afterwards.
  UniqueFd held;
  if (st.stx_nlink > 1) held.reset(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (::unlinkat(dir, name, 0) != 0) {
    if (errno == ENOENT) return Step::done;
    if (errno == EISDIR) return Step::is_folder;
    return std::unexpected(errno);
  }
  struct stat after {};
  if (st.stx_nlink <= 1 ||
      (held.valid() && ::fstat(held.get(), &after) == 0 && after.st_nlink == 0)) {
    tally.freed = sat_add(tally.freed, space_of(st));
    if (S_ISREG(st.stx_mode)) ++tally.files;
  }
  return Step::done;
}

// Empties and removes the folder `name` below `parent`, counting into `tally`. `path` is where
// the folder is, for naming what is met below it. An entry that cannot be removed stays, with
// the folders that hold it, and is counted; the rest goes on.
class TreeRemoval {
 public:
  TreeRemoval(dev_t device, Tally& tally, const KeepTest& keep)
      : device_(device), tally_(tally), keep_(keep) {}
  ~TreeRemoval() {
    for (Level& level : levels_) close_level(level);
  }

  void run(int parent, const std::string& name, fs::path path) {
    path_ = std::move(path);
    auto top = open_level(parent, name.c_str(), nullptr, device_);
    if (!top) {
      entry_not_opened(parent, name.c_str(), top.error(), path_);
      return;
    }
    levels_.push_back(std::move(*top));
    while (!levels_.empty()) {
      errno = 0;
      struct dirent* entry = ::readdir(levels_.back().listing);
      if (entry) {
        if (!is_dot_entry(entry->d_name)) remove_entry(*entry);
        continue;
      }
      if (errno != 0) stay_here(current_path(), errno);
      if (!leave_level(parent)) return;
    }
  }

 private:
  int current_fd() const { return ::dirfd(levels_.back().listing); }

  // The path of the folder on top of the stack.
  fs::path current_path() const {
    fs::path path = path_;
    for (std::size_t i = 1; i < levels_.size(); ++i) path /= levels_[i].name;
    return path;
  }

  // The entry at `path` stays; so does the folder on top of the stack, which holds it.
  void stay_here(fs::path path, int error) {
    tally_.stay(std::move(path), error);
    if (!levels_.empty()) levels_.back().keeps = true;
  }

  // A folder that could not be opened: a mount is kept, one already gone is nothing, one
  // swapped for a link or a file is removed as that, unfollowed; any other stays.
  void entry_not_opened(int dir, const char* name, int error, const fs::path& path) {
    if (error == kOtherFileSystem) {
      tally_.keep(path);
      if (!levels_.empty()) levels_.back().keeps = true;
      return;
    }
    if (error == ENOENT) return;
    if (error == ELOOP || error == ENOTDIR) {
      if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return;
      error = errno;
    }
    stay_here(path, error);
  }

  // A file or link is unlinked where it stands; a folder is entered; a kept entry stays.
  void remove_entry(const struct dirent& entry) {
    const int dir = current_fd();
    if (keep_ && kept_entry(keep_, current_path() / entry.d_name, tally_)) {
      levels_.back().keeps = true;
      return;
    }
    if (entry.d_type != DT_DIR) {
      auto step = remove_non_folder(dir, entry.d_name, device_, current_path(), tally_);
      if (!step) return stay_here(current_path() / entry.d_name, step.error());
      if (*step == Step::kept) levels_.back().keeps = true;
      if (*step != Step::is_folder) return;
    }
    auto child = open_level(dir, entry.d_name, nullptr, device_);
    if (!child)
      return entry_not_opened(dir, entry.d_name, child.error(), current_path() / entry.d_name);
    levels_.push_back(std::move(*child));
    if (levels_.size() > kMaxOpenFolders)
      close_level(levels_[levels_.size() - kMaxOpenFolders - 1]);
  }

  // Removes a folder that is now empty from the folder holding it; gone already is nothing,
  // and one that holds what stays, stays too. False when it could not be removed.
  bool remove_emptied(int dir, const Level& done, const fs::path& path) {
    if (done.keeps) return true;
    if (::unlinkat(dir, done.name.c_str(), AT_REMOVEDIR) != 0) {
      if (errno == ENOENT) return true;
      tally_.stay(path, errno);
      return false;
    }
    tally_.freed = sat_add(tally_.freed, done.own_bytes);
    return true;
  }

  // The folder on top is empty: remove it from its parent, reopening the parent through ".."
  // (checked by identity) when it was closed on the way down. False when the parent cannot be
  // reached again: what is above it stays as it is.
  bool leave_level(int root_parent) {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    if (levels_.empty()) {
      close_level(done);
      remove_emptied(root_parent, done, path_);
      return true;
    }
    Level& parent = levels_.back();
    if (done.keeps) parent.keeps = true;
    if (!parent.listing) {
      struct statx identity {};
      identity.stx_dev_major = major(parent.device);
      identity.stx_dev_minor = minor(parent.device);
      identity.stx_ino = parent.inode;
      auto reopened = open_level(::dirfd(done.listing), "..", &identity, device_);
      if (!reopened) {
        close_level(done);
        tally_.stay(current_path(), reopened.error());
        return false;
      }
      reopened->name = parent.name;
      reopened->keeps = parent.keeps;
      parent = std::move(*reopened);
    }
    close_level(done);
    if (!remove_emptied(current_fd(), done, current_path() / done.name)) parent.keeps = true;
    return true;
  }

  dev_t device_;
  Tally& tally_;
  const KeepTest& keep_;
  fs::path path_;
  std::vector<Level> levels_;
};

RemovalFailure failed(std::string reason, const Tally& tally) {
  return RemovalFailure{std::move(reason), tally.freed, tally.files};
}

Removal finished(const Tally& tally) {
  return Removal{tally.freed, tally.files, tally.kept_entries, tally.first_kept_entry};
}

// Why a removal that went on past what it could not remove ended short: how many entries
// stayed and the first of them with its cause, then a mount it left, if any.
std::string stayed_text(const Tally& tally) {
  std::string text = std::to_string(tally.stayed) + (tally.stayed == 1 ? " entry" : " entries") +
                     " could not be removed, the first: " + path_text(tally.first_stay->path) +
                     " (" + failure_text(tally.first_stay->error) + ")";
  if (tally.kept) text += "; " + other_file_system_text(*tally.kept);
  return text;
}

// The selected folder: its files go at once, its sub-folders are shared out among a few
// threads (each works only below its own sub-folder, relative to the folder's descriptor),
// then the folder itself goes. An entry that cannot be removed stays and the rest goes on; the
// result names how many stayed and the first of them, or a mount that was left.
RemovalResult remove_tree(int parent, const std::string& name, const struct statx& root,
                          const fs::path& path, const KeepTest& keep) {
  const dev_t device = statx_device(root);
  auto top = open_level(parent, name.c_str(), &root, device);
  if (!top) {
    if (top.error() == kOtherFileSystem)
      return std::unexpected(failed(other_file_system_text(path), {}));
    return std::unexpected(failed(failure_text(top.error()), {}));
  }
  const int dir = ::dirfd(top->listing);
  Tally tally;
  std::vector<std::string> folders;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(top->listing);
    if (!entry) {
      if (errno != 0) tally.stay(path, errno);
      break;
    }
    if (is_dot_entry(entry->d_name)) continue;
    if (kept_entry(keep, path / entry->d_name, tally)) continue;
    if (entry->d_type == DT_DIR) {
      folders.emplace_back(entry->d_name);
      continue;
    }
    auto step = remove_non_folder(dir, entry->d_name, device, path, tally);
    if (!step) {
      tally.stay(path / entry->d_name, step.error());
      continue;
    }
    if (*step == Step::is_folder) folders.emplace_back(entry->d_name);
  }

  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    Tally mine;
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      TreeRemoval(device, mine, keep).run(dir, folders[i], path / folders[i]);
    }
    const std::lock_guard lock(mutex);
    tally.add(mine);
  };
  {
    const std::size_t helpers =
        std::min<std::size_t>(kMaxRemovalThreads, folders.size()) - (folders.empty() ? 0 : 1);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
  }
  close_level(*top);
  if (tally.stayed > 0) return std::unexpected(failed(stayed_text(tally), tally));
  if (tally.kept) return std::unexpected(failed(other_file_system_text(*tally.kept), tally));
  // The folder holds what was kept: it stays too.
  if (tally.kept_entries > 0) return finished(tally);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
    if (errno != ENOENT) return std::unexpected(failed(os_error_text(errno), tally));
  } else {
    tally.freed = sat_add(tally.freed, top->own_bytes);
  }
  return finished(tally);
}

}  // namespace

RemovalResult delete_permanently_at(const AnchoredPath& entry, TopLink link, const KeepTest& keep) {
  const int parent = entry.parent.get();
  struct statx st {};
  if (::statx(parent, entry.name.c_str(), kLookFlags, kEntryMask, &st) != 0) {
    return std::unexpected(RemovalFailure{os_error_text(errno)});
  }
  if (!still_recorded(entry, st)) {
    return std::unexpected(RemovalFailure{std::string(kChangedSinceScan)});
  }
  if (S_ISLNK(st.stx_mode) && link == TopLink::refused) {
    return std::unexpected(RemovalFailure{std::string(kRefusePermanentSymlink)});
  }
  if (on_other_file_system(st, statx_device(st))) {
    return std::unexpected(RemovalFailure{other_file_system_text(entry.real_path)});
  }
  if (S_ISDIR(st.stx_mode)) return remove_tree(parent, entry.name, st, entry.real_path, keep);
  Tally tally;
  auto step = remove_non_folder(parent, entry.name.c_str(), statx_device(st),
                                entry.real_path.parent_path(), tally);
  if (!step) return std::unexpected(failed(os_error_text(step.error()), tally));
  if (*step == Step::is_folder) return std::unexpected(failed(std::string(kFolderMoved), tally));
  if (tally.kept) return std::unexpected(failed(other_file_system_text(*tally.kept), tally));
  return finished(tally);
}

RemovalResult delete_permanently(const fs::path& path, const KeepTest& keep) {
  auto entry = anchor_path(path);
  if (!entry) return std::unexpected(RemovalFailure{os_error_text(entry.error())});
  return delete_permanently_at(*entry, TopLink::refused, keep);
}

}  // namespace bw
