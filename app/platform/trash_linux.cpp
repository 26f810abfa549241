/*
 * Moves entries into the user's Trash folder below the home folder, each by a rename that never
 * replaces anything there. The Trash folder is opened relative to the home folder without
 * following a link in its place, and refused when it is a mount point or lies on another device
 * than home. move_to_trash anchors each path in turn and hands it to move_to_trash_at, which
 * rechecks the entry against its scan and then tries numbered names until one is free.
 * move_to_trash_around makes a fresh folder in the Trash and lets MoveAround walk the original,
 * renaming everything except kept entries, the folders leading to them and folders it may not
 * enter.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trash.hpp"
#include "removal/kept_place_search.hpp"
#include "removal/owner_access.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

// The longest file name the system takes, in bytes (NAME_MAX).
constexpr std::size_t kLongestName = 255;

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Past this many clashing names the move gives up rather than probe for ever.
constexpr unsigned kMaxNameAttempts = 10'000;

std::unexpected<std::string> trash_failure(std::string_view reason) {
  return std::unexpected(fmt::format("{}{}", kTrashErrorPrefix, reason));
}

// The Trash folder, created (0700) when missing; never reached through a link of its own.
std::expected<UniqueFd, std::string> open_trash_folder() {
  const fs::path home = home_dir();
  // An O_PATH descriptor only anchors the lookup below, so HOME is resolved once and ".Trash" is
  // found relative to that folder.
  UniqueFd home_fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!home_fd.valid()) {
    return trash_failure(
        fmt::format("cannot open the home folder {}: {}", path_text(home), os_error_text(errno)));
  }
  const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd trash(::openat(home_fd.get(), ".Trash", flags));
  if (!trash.valid() && errno == ENOENT) {
    // EEXIST is accepted because another process may create the folder between the failed open and
    // this call; the reopen below picks up either one.
    if (::mkdirat(home_fd.get(), ".Trash", 0700) != 0 && errno != EEXIST) {
      return trash_failure(fmt::format("cannot create the Trash folder {}: {}",
                                       path_text(trash_dir()), os_error_text(errno)));
    }
    trash.reset(::openat(home_fd.get(), ".Trash", flags));
  }
  struct stat st {};
  // A descriptor that is not a folder is dropped and errno set, so the shared message below still
  // gives a reason.
  if (trash.valid() && (::fstat(trash.get(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    trash.reset();
    errno = ENOTDIR;
  }
  if (!trash.valid()) {
    return trash_failure(fmt::format("cannot open the Trash folder {}: {}", path_text(trash_dir()),
                                     os_error_text(errno)));
  }
  if (auto refusal = trash_folder_refusal(trash.get())) return trash_failure(*refusal);
  return trash;
}

// A mount the move would carry into the Trash: the entry itself, or one below it as the mount
// table lists them. A table that cannot be read shows none.
std::optional<fs::path> mount_carried(const AnchoredPath& entry, const struct statx& st) {
  // The entry itself is what is carried when on_other_file_system reports its device; only a
  // folder can hold further mounts.
  if (on_other_file_system(st, statx_device(st))) return entry.real_path;
  if (!S_ISDIR(st.stx_mode)) return std::nullopt;
  const auto mounts = mounts_at_or_below(entry.real_path);
  if (!mounts || mounts->empty()) return std::nullopt;
  return mounts->front();
}

// Renames `name` below `from` to `to_name` below `to`, never replacing anything. A folder of
// the running user's own that may not be written cannot change its parent folder: it is given
// its owner's write permission and the rename tried once more.
int rename_noreplace(int from, const char* name, int to, const char* to_name) {
  // Returns 0 or the errno value, never -1. Only EACCES on a folder earns the single retry; the
  // inode that fstatat saw is passed with the permission change.
  if (::renameat2(from, name, to, to_name, RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  struct stat st {};
  if (error != EACCES || ::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode) || !let_owner_write_and_search_at(from, name, st.st_ino)) {
    return error;
  }
  return ::renameat2(from, name, to, to_name, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// The entry as the move finds it, after the checks every move makes: still the object the scan
// recorded, and carrying no mount along.
std::expected<struct statx, std::string> look_before_move(const AnchoredPath& entry) {
  struct statx st {};
  // AT_NO_AUTOMOUNT keeps this look from setting off an automount at the entry.
  if (::statx(entry.parent.get(), entry.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              kRecordedObjectMask, &st) != 0) {
    return trash_failure(
        fmt::format("cannot move {}: {}", path_text(entry.real_path), os_error_text(errno)));
  }
  if (!still_recorded(entry, st)) return trash_failure(kChangedSinceScan);
  if (auto mount = mount_carried(entry, st)) return trash_failure(other_file_system_text(*mount));
  return st;
}

std::string on_other_file_system_than_trash(const fs::path& path) {
  return fmt::format("{} is on another file system than the Trash folder {}; it was left in place",
                     path_text(path), path_text(trash_dir()));
}

// Folders deeper than this below the moved folder are not entered; what they hold stays.
constexpr std::size_t kMaxMoveDepth = 512;

// The names in an open folder, read through a descriptor of its own.
std::expected<std::vector<std::string>, int> folder_names(int folder) {
  // fdopendir owns the descriptor it is given and closedir closes it, so a fresh descriptor of the
  // same folder is made and the caller's `folder` stays open.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; errno, cleared before each call, is what
  // tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return std::unexpected(error);
  return names;
}

UniqueFd open_folder_below(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Moves a folder's entries into their counterpart in the Trash entry: a kept one stays, a folder
// leading to a kept one is made again in the Trash entry and worked through, anything else goes
// by one rename.
class MoveAround {
 public:
  MoveAround(const KeepTest& keep, std::set<fs::path> closed, std::set<fs::path> leading,
             dev_t device, TrashMoveAround& result)
      : keep_(keep),
        closed_(std::move(closed)),
        leading_(std::move(leading)),
        device_(device),
        result_(result) {}

  // The folder is first given its owner's write and search permission so its entries can be
  // renamed out; the result is ignored, and what still cannot move shows up as stays. Each name is
  // tested in order: kept, then closed, then leading, and only then renamed under the same name
  // into `to`, which started empty.
  void move_children(int from, const fs::path& from_path, int to, std::size_t depth) {
    struct stat self {};
    if (::fstat(from, &self) == 0)
      (void)let_owner_write_and_search(from, self.st_mode, self.st_uid);
    auto names = folder_names(from);
    if (!names) return stay(from_path, names.error());
    for (const std::string& name : *names) {
      const fs::path path = from_path / name;
      if (keep_(path)) continue;
      if (closed_.contains(path)) {
        stay(path, EACCES);
        continue;
      }
      if (leading_.contains(path)) {
        move_leading_folder(from, name, path, to, depth);
        continue;
      }
      if (const int error = rename_noreplace(from, name.c_str(), to, name.c_str()); error != 0) {
        stay(path, error);
      } else {
        result_.moved_any = true;
      }
    }
  }

 private:
  void move_leading_folder(int from, const std::string& name, const fs::path& path, int to,
                           std::size_t depth) {
    const UniqueFd folder = open_folder_below(from, name.c_str());
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return stay(path, errno);
    // A leading folder on another device than the moved folder cannot be renamed into the Trash,
    // so it stays as EXDEV.
    if (st.st_dev != device_) return stay(path, EXDEV);
    if (depth >= kMaxMoveDepth) return stay(path, ENAMETOOLONG);
    // The counterpart keeps the folder's permission bits plus full owner access, so entries can be
    // renamed into it.
    if (::mkdirat(to, name.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return stay(path, errno);
    const UniqueFd made = open_folder_below(to, name.c_str());
    if (!made.valid()) return stay(path, errno);
    move_children(folder.get(), path, made.get(), depth + 1);
    // Only a folder that took nothing goes again.
    (void)::unlinkat(to, name.c_str(), AT_REMOVEDIR);
  }

  void stay(const fs::path& path, int error) {
    ++result_.stayed;
    // Every stay is counted, but the path remembered is the smallest by byte order, so the report
    // does not depend on the order readdir returns names in.
    if (!result_.first_stayed || path.native() < result_.first_stayed->native()) {
      result_.first_stayed = path;
      result_.first_stayed_cause = os_error_text(error);
    }
  }

  // Held by reference: the KeepTest must outlive this object, as it does for the temporary built
  // in move_to_trash_around.
  const KeepTest& keep_;
  std::set<fs::path> closed_;
  std::set<fs::path> leading_;
  dev_t device_;
  TrashMoveAround& result_;
};

}  // namespace

fs::path trash_dir() { return home_dir() / ".Trash"; }

std::optional<std::string> trash_folder_refusal(int trash_fd) {
  const std::string shown = path_text(trash_dir());
  struct statx trash {};
  struct stat home {};
  // AT_EMPTY_PATH with "" looks at the open descriptor itself; the home folder is looked up by
  // path, following links.
  if (::statx(trash_fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &trash) != 0 ||
      ::stat(home_dir().c_str(), &home) != 0) {
    return fmt::format("cannot look at the Trash folder {}: {}", shown, os_error_text(errno));
  }
  // The mount-root attribute counts only where the kernel reports it in the mask; where it is not
  // reported this check passes.
  if ((trash.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (trash.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return fmt::format("the Trash folder {} is a mount point; it was left as it is", shown);
  }
  if (statx_device(trash) != home.st_dev) {
    return fmt::format(
        "the Trash folder {} is on another file system than the home folder; it was left as it is",
        shown);
  }
  return std::nullopt;
}

std::string trash_name_candidate(std::string_view name, unsigned attempt) {
  if (attempt <= 1) return std::string(name);
  // "report.pdf" at attempt 2 gives stem "report", extension ".pdf" and "report 2.pdf"; ".env" has
  // its only dot first, so it becomes ".env 2"; "notes." ends in its dot, has no extension and
  // becomes "notes. 2".
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  const std::string number = fmt::format(" {}", attempt);
  // A 255-byte stem plus " 3" and ".txt" would be 261 bytes, so the stem is cut to 249; when
  // number and extension alone reach 255, the whole name is cut instead and the extension is
  // dropped.
  if (stem.size() + number.size() + extension.size() > kLongestName) {
    // The item's own name fits; only the numbered one is too long. The stem gives way, the
    // extension stays unless it alone leaves no room.
    if (number.size() + extension.size() >= kLongestName) {
      stem = name;
      extension = {};
    }
    stem = utf8_prefix(stem, kLongestName - number.size() - extension.size());
  }
  return fmt::format("{}{}{}", stem, number, extension);
}

std::expected<void, std::string> move_to_trash_at(const AnchoredPath& entry) {
  if (auto looked = look_before_move(entry); !looked) return std::unexpected(looked.error());
  auto trash = open_trash_folder();
  if (!trash) return std::unexpected(trash.error());
  // EEXIST moves on to the next number; any other error ends the move. After kMaxNameAttempts
  // clashes the move gives up.
  for (unsigned attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string target = trash_name_candidate(entry.name, attempt);
    const int error =
        rename_noreplace(entry.parent.get(), entry.name.c_str(), trash->get(), target.c_str());
    if (error == 0) return {};
    if (error == EEXIST) continue;
    if (error == EXDEV) return trash_failure(on_other_file_system_than_trash(entry.real_path));
    return trash_failure(
        fmt::format("cannot move {}: {}", path_text(entry.real_path), os_error_text(error)));
  }
  return trash_failure(
      fmt::format("no free name for {} in the Trash folder", path_text(entry.real_path)));
}

// The folder is opened without following a link and compared by inode and device with what
// look_before_move saw, so the walk works on the scanned object. Kept and closed places then mark
// every folder between them and the entry as leading, which MoveAround recreates instead of
// renaming.
std::expected<TrashMoveAround, std::string> move_to_trash_around(const AnchoredPath& entry,
                                                                 const KeepTest& keep) {
  auto looked = look_before_move(entry);
  if (!looked) return std::unexpected(looked.error());
  const std::string shown = path_text(entry.real_path);
  const UniqueFd folder = open_folder_below(entry.parent.get(), entry.name.c_str());
  struct stat st {};
  if (!folder.valid() || ::fstat(folder.get(), &st) != 0) {
    return trash_failure(fmt::format("cannot move {}: {}", shown, os_error_text(errno)));
  }
  if (st.st_ino != looked->stx_ino || st.st_dev != statx_device(*looked)) {
    return trash_failure(kChangedSinceScan);
  }
  auto left = places_left(entry, keep);
  if (!left) {
    return trash_failure(
        fmt::format("cannot look inside {}: {}", shown, os_error_text(left.error())));
  }
  TrashMoveAround result;
  std::set<fs::path> leading;
  const auto lead_to = [&](const fs::path& place) {
    // Climbing stops at the entry, or at the root when a place lies outside it; an ancestor
    // already in the set means all above it are too.
    for (fs::path up = place.parent_path(); up != entry.real_path && up.has_relative_path();
         up = up.parent_path()) {
      if (!leading.insert(up).second) break;
    }
  };
  for (const fs::path& place : left->kept) {
    ++result.kept;
    if (!result.first_kept || place.native() < result.first_kept->native())
      result.first_kept = place;
    lead_to(place);
  }
  std::set<fs::path> closed(left->closed.begin(), left->closed.end());
  for (const fs::path& place : closed) lead_to(place);
  auto trash = open_trash_folder();
  if (!trash) return std::unexpected(trash.error());
  struct stat trash_st {};
  // Every rename in the walk must stay on one device, so a Trash on another device than the folder
  // refuses the whole move before anything is made.
  if (::fstat(trash->get(), &trash_st) != 0 || trash_st.st_dev != st.st_dev) {
    return trash_failure(on_other_file_system_than_trash(entry.real_path));
  }
  std::string made_name;
  for (unsigned attempt = 1; attempt <= kMaxNameAttempts && made_name.empty(); ++attempt) {
    const std::string target = trash_name_candidate(entry.name, attempt);
    // Claiming the name with mkdirat reserves it at once; EEXIST tries the next number, as
    // move_to_trash_at does.
    if (::mkdirat(trash->get(), target.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0) {
      made_name = target;
    } else if (errno != EEXIST) {
      return trash_failure(fmt::format("cannot move {}: {}", shown, os_error_text(errno)));
    }
  }
  if (made_name.empty()) {
    return trash_failure(fmt::format("no free name for {} in the Trash folder", shown));
  }
  const UniqueFd made = open_folder_below(trash->get(), made_name.c_str());
  if (!made.valid()) {
    return trash_failure(fmt::format("cannot move {}: {}", shown, os_error_text(errno)));
  }
  MoveAround(keep, std::move(closed), std::move(leading), st.st_dev, result)
      .move_children(folder.get(), entry.real_path, made.get(), 0);
  if (!result.moved_any) (void)::unlinkat(trash->get(), made_name.c_str(), AT_REMOVEDIR);
  return result;
}

std::expected<void, std::string> move_to_trash(std::span<const fs::path> paths) {
  // Paths are moved in order and the first failure returns at once; entries moved before it stay
  // in the Trash.
  for (const fs::path& path : paths) {
    auto entry = anchor_path(path);
    if (!entry) {
      return trash_failure(
          fmt::format("cannot open {}: {}", path_text(path), os_error_text(entry.error())));
    }
    if (auto moved = move_to_trash_at(*entry); !moved) return moved;
  }
  return {};
}

}  // namespace bw
