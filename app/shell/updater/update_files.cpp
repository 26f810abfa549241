/*
 * Manages what an update keeps beside the installed bundle: a download file or a staging folder,
 * each under a hidden name derived from the bundle's name. Each is flock-locked while in use and
 * removed by its owning UpdateFile's destructor. UpdateLock locks the bundle's parent folder so
 * only one copy updates at a time. mark_installed records in the staging folder the device and
 * inode of the installed bundle. remove_update_leftovers later sweeps unlocked leftovers by name
 * prefix, and can keep the staging folder whose mark names the current bundle.
 */
#include "shell/updater/update_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "crypto/sha256.hpp"
#include "removal/delete_permanently.hpp"
#include "storage/whole_file.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Room left in a name for the dot, the kind and the random part.
constexpr std::size_t kLongestNamePart = 200;

std::string prefix(const fs::path& bundle, UpdateFile::Kind kind) {
  std::string name = bundle.filename().string();
  // A longer name is replaced by the first 32 hex digits of its SHA-256. The same bundle therefore
  // always yields the same prefix, which the leftover sweep depends on.
  if (name.size() > kLongestNamePart) name = sha256_hex(name).substr(0, 32);
  // For a bundle "App.app" this gives ".App.app.download-" for downloads and ".App.app.update-"
  // for staging folders.
  return fmt::format(".{}.{}-", name, kind == UpdateFile::Kind::download ? "download" : "update");
}

std::string random_suffix() {
  std::array<std::uint8_t, 6> random{};
  random_bytes(random);
  std::string suffix;
  // Six random bytes give twelve hex digits.
  for (auto byte : random) suffix += fmt::format("{:02x}", byte);
  return suffix;
}

// The lock is non-blocking: a lock held through another open file fails at once instead of
// waiting.
bool lock_now(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

std::string marker_text(FolderIdentity identity) {
  // A device of 2049 and an inode of 131 are written as "2049 131\n".
  return fmt::format("{} {}\n", static_cast<std::uint64_t>(identity.device),
                     static_cast<std::uint64_t>(identity.inode));
}

// The identity a staging folder's marker names; nullopt when it has none (never swapped).
std::optional<FolderIdentity> marked_identity(const fs::path& staging) {
  auto text = read_whole_file(staging / kInstalledMarker);
  if (!text) return std::nullopt;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  const char* end = text->data() + text->size();
  auto first = std::from_chars(text->data(), end, device);
  // There must be text after the device number; the one character after it is skipped as the
  // separator.
  if (first.ec != std::errc() || first.ptr == end) return std::nullopt;
  auto second = std::from_chars(first.ptr + 1, end, inode);
  if (second.ec != std::errc()) return std::nullopt;
  return FolderIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

}  // namespace

std::optional<FolderIdentity> identity_of(const fs::path& path) {
  struct stat info {};
  // lstat identifies a link itself, not its target.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FolderIdentity{info.st_dev, info.st_ino};
}

fs::path descriptor_path(int fd) { return fs::path("/proc/self/fd") / std::to_string(fd); }

void remove_folder_tree(const fs::path& path) { (void)delete_permanently(path); }

std::expected<UpdateFile, std::string> UpdateFile::create(const fs::path& bundle, Kind kind) {
  const fs::path path = bundle.parent_path() / (prefix(bundle, kind) + random_suffix());
  int fd = -1;
  if (kind == Kind::download) {
    // O_EXCL with the random name means this call alone creates the file; a name that already
    // exists fails.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } else if (::mkdir(path.c_str(), 0700) == 0) {
    // O_NOFOLLOW refuses a link put in the new folder's place. If the open fails, the empty folder
    // is removed and errno is restored for the message.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      ::rmdir(path.c_str());
      errno = code;
    }
  }
  if (fd < 0) {
    return std::unexpected(
        fmt::format("cannot make {}: {}", path_text(path), std::strerror(errno)));
  }
  // Just made under a name of its own: nobody else holds it.
  lock_now(fd);
  return UpdateFile(path, kind, fd);
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : path_(std::move(other.path_)), kind_(other.kind_), fd_(std::exchange(other.fd_, -1)) {
  // Clearing the moved-from path makes that object's destructor do nothing.
  other.path_.clear();
}

UpdateFile::~UpdateFile() {
  if (path_.empty()) return;
  // While still locked.
  if (kind_ == Kind::staging) {
    remove_folder_tree(path_);
  } else {
    ::unlink(path_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> mark_installed(const UpdateFile& staging,
                                                FolderIdentity installed) {
  const int fd = ::openat(staging.folder_fd(), std::string(kInstalledMarker).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("cannot mark the install: {}", std::strerror(errno)));
  const std::string text = marker_text(installed);
  // fsync before returning, so the mark is on disk before the caller goes on.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  // errno is saved here because close may change it.
  const int code = errno;
  ::close(fd);
  if (!written)
    return std::unexpected(fmt::format("cannot mark the install: {}", std::strerror(code)));
  return {};
}

std::expected<UpdateLock, std::string> UpdateLock::take(const fs::path& bundle) {
  const fs::path folder = bundle.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", path_text(folder), std::strerror(errno)));
  }
  // The lock lasts as long as the UpdateLock. A second copy fails here at once with
  // kAnotherCopyUpdating.
  if (!lock_now(fd)) {
    ::close(fd);
    return std::unexpected(std::string(kAnotherCopyUpdating));
  }
  return UpdateLock(fd);
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UpdateLock::~UpdateLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> remove_update_leftovers(const fs::path& bundle, Leftovers which) {
  std::vector<std::string> removed;
  const std::string download = prefix(bundle, UpdateFile::Kind::download);
  const std::string staging = prefix(bundle, UpdateFile::Kind::staging);
  const auto installed = identity_of(bundle);
  std::error_code error;
  for (fs::directory_iterator entry(bundle.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(download) && !name.starts_with(staging)) continue;
    // O_NONBLOCK stops a FIFO or device from blocking the open, and O_NOFOLLOW makes a link fail.
    const int fd = ::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // a link or something else we never made
    struct stat info {};
    // Only regular files and folders owned by this user are considered.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                      (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
    // A lock that cannot be taken means another copy still uses the entry, so it is left alone.
    if (ours && lock_now(fd)) {
      // The version the installed one replaced stays until the installed one has shown that
      // it works: a failed start is put back from it.
      const bool previous = which == Leftovers::keep_previous_version && S_ISDIR(info.st_mode) &&
                            installed && marked_identity(entry->path()) == installed;
      if (!previous && S_ISDIR(info.st_mode)) remove_folder_tree(entry->path());
      if (!previous && S_ISREG(info.st_mode)) ::unlink(entry->path().c_str());
      // A name is reported only when the entry is really gone afterwards.
      if (!previous && !identity_of(entry->path())) removed.push_back(name);
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace bw
