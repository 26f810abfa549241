#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/trash.hpp"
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
  UniqueFd home_fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!home_fd.valid()) {
    return trash_failure(
        fmt::format("cannot open the home folder {}: {}", path_text(home), os_error_text(errno)));
  }
  const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd trash(::openat(home_fd.get(), ".Trash", flags));
  if (!trash.valid() && errno == ENOENT) {
    if (::mkdirat(home_fd.get(), ".Trash", 0700) != 0 && errno != EEXIST) {
      return trash_failure(fmt::format("cannot create the Trash folder {}: {}",
                                       path_text(trash_dir()), os_error_text(errno)));
    }
    trash.reset(::openat(home_fd.get(), ".Trash", flags));
  }
  struct stat st {};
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
  if (on_other_file_system(st, statx_device(st))) return entry.real_path;
  if (!S_ISDIR(st.stx_mode)) return std::nullopt;
  const auto mounts = mounts_at_or_below(entry.real_path);
  if (!mounts || mounts->empty()) return std::nullopt;
  return mounts->front();
}

}  // namespace

fs::path trash_dir() { return home_dir() / ".Trash"; }

std::optional<std::string> trash_folder_refusal(int trash_fd) {
  const std::string shown = path_text(trash_dir());
  struct statx trash {};
  struct stat home {};
  if (::statx(trash_fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &trash) != 0 ||
      ::stat(home_dir().c_str(), &home) != 0) {
    return fmt::format("cannot look at the Trash folder {}: {}", shown, os_error_text(errno));
  }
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
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  const std::string number = fmt::format(" {}", attempt);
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
  struct statx st {};
  if (::statx(entry.parent.get(), entry.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              kRecordedObjectMask, &st) != 0) {
    return trash_failure(
        fmt::format("cannot move {}: {}", path_text(entry.real_path), os_error_text(errno)));
  }
  if (!still_recorded(entry, st)) {
    return trash_failure(kChangedSinceScan);
  }
  if (auto mount = mount_carried(entry, st)) return trash_failure(other_file_system_text(*mount));
  auto trash = open_trash_folder();
  if (!trash) return std::unexpected(trash.error());
  for (unsigned attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string target = trash_name_candidate(entry.name, attempt);
    if (::renameat2(entry.parent.get(), entry.name.c_str(), trash->get(), target.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return {};
    }
    if (errno == EEXIST) continue;
    const std::string shown = path_text(entry.real_path);
    if (errno == EXDEV) {
      return trash_failure(
          fmt::format("{} is on another file system than the Trash folder {}; it was left in place",
                      shown, path_text(trash_dir())));
    }
    return trash_failure(fmt::format("cannot move {}: {}", shown, os_error_text(errno)));
  }
  return trash_failure(
      fmt::format("no free name for {} in the Trash folder", path_text(entry.real_path)));
}

std::expected<void, std::string> move_to_trash(std::span<const fs::path> paths) {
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
