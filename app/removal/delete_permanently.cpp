#include "removal/delete_permanently.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bw {
namespace {

// Folders deeper than this are closed while their sub-folders are emptied and opened again
// through ".." afterwards, so any depth fits within the descriptor limit.
constexpr std::size_t kMaxOpenFolders = 64;

// Independent sub-folders of the selected folder are emptied by this many threads at once.
constexpr unsigned kMaxRemovalThreads = 4;

constexpr std::string_view kFolderMoved = "a folder was moved while it was being removed";

// One folder on the way down: its listing (closed while too deep), identity and name.
struct Level {
  DIR* listing = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
};

std::unexpected<std::string> os_failure(int error_number) {
  return std::unexpected(os_error_text(error_number));
}

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a folder below `dir` for listing, never through a link, and checks its identity.
std::expected<Level, int> open_level(int dir, const char* name, const struct stat* expected) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (expected && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino)) {
    return std::unexpected(ESTALE);
  }
  DIR* listing = ::fdopendir(fd.get());
  if (!listing) return std::unexpected(errno);
  fd.release();
  return Level{listing, st.st_dev, st.st_ino, name};
}

void close_level(Level& level) {
  if (level.listing) ::closedir(level.listing);
  level.listing = nullptr;
}

// Empties and removes the folder `name` below `parent`, whose lstat result is `root`.
class TreeRemoval {
 public:
  ~TreeRemoval() {
    for (Level& level : levels_) close_level(level);
  }

  std::expected<void, std::string> run(int parent, const std::string& name,
                                       const struct stat& root) {
    auto top = open_level(parent, name.c_str(), &root);
    if (!top) return failure(top.error());
    levels_.push_back(std::move(*top));
    while (!levels_.empty()) {
      errno = 0;
      struct dirent* entry = ::readdir(levels_.back().listing);
      if (entry) {
        if (is_dot_entry(entry->d_name)) continue;
        if (auto step = remove_entry(*entry); !step) return step;
        continue;
      }
      if (errno != 0) return os_failure(errno);
      if (auto step = leave_level(parent); !step) return step;
    }
    return {};
  }

 private:
  std::unexpected<std::string> failure(int error_number) {
    if (error_number == ESTALE) return std::unexpected(std::string(kFolderMoved));
    return os_failure(error_number);
  }

  int current_fd() const { return ::dirfd(levels_.back().listing); }

  // A file or link is unlinked where it stands; a folder is entered.
  std::expected<void, std::string> remove_entry(const struct dirent& entry) {
    const int dir = current_fd();
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure(errno);
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) {
      if (::unlinkat(dir, entry.d_name, 0) == 0) return {};
      if (errno != EISDIR) return os_failure(errno);  // it became a folder meanwhile
    }
    auto child = open_level(dir, entry.d_name, nullptr);
    if (!child) {
      // Swapped for a link or a file since it was listed: remove that instead, unfollowed.
      if (child.error() != ELOOP && child.error() != ENOTDIR) return failure(child.error());
      if (::unlinkat(dir, entry.d_name, 0) == 0) return {};
      return os_failure(errno);
    }
    levels_.push_back(std::move(*child));
    if (levels_.size() > kMaxOpenFolders)
      close_level(levels_[levels_.size() - kMaxOpenFolders - 1]);
    return {};
  }

  // The folder on top is empty: remove it from its parent, reopening the parent through ".."
  // (checked by identity) when it was closed on the way down.
  std::expected<void, std::string> leave_level(int root_parent) {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    if (levels_.empty()) {
      close_level(done);
      if (::unlinkat(root_parent, done.name.c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
      return {};
    }
    Level& parent = levels_.back();
    if (!parent.listing) {
      struct stat identity {};
      identity.st_dev = parent.device;
      identity.st_ino = parent.inode;
      auto reopened = open_level(::dirfd(done.listing), "..", &identity);
      if (!reopened) {
        close_level(done);
        return failure(reopened.error());
      }
      reopened->name = parent.name;
      parent = std::move(*reopened);
    }
    close_level(done);
    if (::unlinkat(current_fd(), done.name.c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
    return {};
  }

  std::vector<Level> levels_;
};

// One entry below `dir`, looked at without following it: a folder is removed with everything
// in it, anything else (a link included) is unlinked where it stands.
std::expected<void, std::string> remove_child(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure(errno);
  if (S_ISDIR(st.st_mode)) return TreeRemoval().run(dir, name, st);
  if (::unlinkat(dir, name.c_str(), 0) != 0) return os_failure(errno);
  return {};
}

// The selected folder: its files go at once, its sub-folders are shared out among a few
// threads (each works only below its own sub-folder, relative to the folder's descriptor),
// then the folder itself goes. The first failure met is the result.
std::expected<void, std::string> remove_tree(int parent, const std::string& name,
                                             const struct stat& root) {
  auto top = open_level(parent, name.c_str(), &root);
  if (!top)
    return top.error() == ESTALE ? std::unexpected(std::string(kFolderMoved))
                                 : os_failure(top.error());
  const int dir = ::dirfd(top->listing);
  std::vector<std::string> folders;
  std::optional<std::string> first_failure;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(top->listing);
    if (!entry) {
      if (errno != 0) first_failure = os_error_text(errno);
      break;
    }
    if (is_dot_entry(entry->d_name)) continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      folders.emplace_back(entry->d_name);
    } else if (::unlinkat(dir, entry->d_name, 0) != 0 && errno != ENOENT) {
      // It became a folder since it was listed: a thread below takes it.
      if (errno == EISDIR) {
        folders.emplace_back(entry->d_name);
      } else {
        first_failure = os_error_text(errno);
        break;
      }
    }
  }

  std::mutex failure_mutex;
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < folders.size() && !failed; i = next++) {
      if (auto removed = remove_child(dir, folders[i]); !removed) {
        const std::lock_guard lock(failure_mutex);
        if (!failed.exchange(true)) first_failure = removed.error();
      }
    }
  };
  if (!first_failure) {
    const std::size_t helpers =
        std::min<std::size_t>(kMaxRemovalThreads, folders.size()) - (folders.empty() ? 0 : 1);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
  }
  close_level(*top);
  if (first_failure) return std::unexpected(*first_failure);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
  return {};
}

}  // namespace

std::expected<void, std::string> delete_permanently_at(const AnchoredPath& entry) {
  struct stat st {};
  if (::fstatat(entry.parent.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return os_failure(errno);
  }
  if (!still_recorded(entry, st)) return std::unexpected(std::string(kChangedSinceScan));
  if (S_ISLNK(st.st_mode)) return std::unexpected(std::string(kRefusePermanentSymlink));
  if (S_ISDIR(st.st_mode)) return remove_tree(entry.parent.get(), entry.name, st);
  if (::unlinkat(entry.parent.get(), entry.name.c_str(), 0) != 0) return os_failure(errno);
  return {};
}

std::expected<void, std::string> delete_permanently(const std::filesystem::path& path) {
  auto entry = anchor_path(path);
  if (!entry) return os_failure(entry.error());
  return delete_permanently_at(*entry);
}

}  // namespace bw
