#include "storage/whole_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "crypto/random.hpp"
#include "crypto/sha256.hpp"

namespace bw {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Appends what `fd` holds, up to `cap` bytes; true when the end of the file was reached
// within the cap. `expected_size` (the size the file had when opened) sizes the text once, so
// that a large file is not copied over and over as the text grows.
std::expected<bool, std::error_code> read_up_to(int fd, std::size_t cap, off_t expected_size,
                                                std::string& out) {
  out.reserve(out.size() +
              std::min(cap, static_cast<std::size_t>(std::max<off_t>(expected_size, 0))) + 1);
  std::array<char, 65536> buffer{};
  for (;;) {
    // One byte past the cap tells a file of exactly `cap` bytes from a longer one.
    const std::size_t room = cap - std::min(cap, out.size());
    const std::size_t want = std::min(buffer.size(), room == 0 ? 1 : room);
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) return true;
    if (room == 0) return false;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Closes the descriptor when dropped.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string temporary_prefix(const std::filesystem::path& path) {
  return "." + path.filename().native() + ".tmp-";
}

// A name no other writer picks: the target's name, hidden, with a random suffix.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::array<std::uint8_t, 8> suffix{};
  random_bytes(suffix);
  std::filesystem::path name = path;
  name.replace_filename(temporary_prefix(path) + lower_hex(suffix));
  return name;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `name` still names the file open as `fd`.
bool still_named(int fd, const std::filesystem::path& name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         same_file(opened, named);
}

// Every writer holds an exclusive lock on its temporary file until the file is renamed, so a
// temporary that nobody holds was left by a writer that died; it is removed. Links and anything
// else that is not a plain file are left alone.
void remove_if_abandoned(const std::filesystem::path& candidate) {
  FileDescriptor fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a live writer's file
  if (still_named(fd.get(), candidate)) ::unlink(candidate.c_str());
}

// Calls `visit` with each entry of `folder` whose name `matches`.
template <typename Matches, typename Visit>
void for_each_named(const std::filesystem::path& folder, Matches matches, Visit visit) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (matches(it->path().filename().native())) visit(it->path());
  }
}

void remove_abandoned_temporaries(const std::filesystem::path& path) {
  const std::string prefix = temporary_prefix(path);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  for_each_named(
      folder, [&](const std::string& name) { return name.starts_with(prefix); },
      remove_if_abandoned);
}

// A name temporary_sibling gives, whatever the target: ".NAME.tmp-" and 16 hex digits.
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kMarker = ".tmp-";
  constexpr std::size_t kSuffixLength = 16;
  if (!name.starts_with('.') || name.size() < 1 + kMarker.size() + kSuffixLength) return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  return name.substr(0, name.size() - kSuffixLength).ends_with(kMarker) &&
         std::ranges::all_of(
             suffix, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Creates a fresh temporary beside `path` and takes its lock. A cleaner may remove the file
// between its creation and the lock; then another name is tried.
std::expected<std::pair<FileDescriptor, std::filesystem::path>, std::error_code>
create_locked_temporary(const std::filesystem::path& path) {
  for (;;) {
    std::filesystem::path temporary = temporary_sibling(path);
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) return std::unexpected(last_error());
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        const std::error_code error = last_error();
        ::unlink(temporary.c_str());
        return std::unexpected(error);
      }
    }
    if (still_named(fd.get(), temporary)) {
      return std::pair<FileDescriptor, std::filesystem::path>(std::move(fd), std::move(temporary));
    }
  }
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string contents;
  if (auto read =
          read_up_to(fd.get(), std::numeric_limits<std::size_t>::max(), st.st_size, contents);
      !read) {
    return std::unexpected(read.error());
  }
  return contents;
}

std::expected<FileStart, std::error_code> read_file_start(const std::filesystem::path& path,
                                                          std::size_t cap) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  FileStart start;
  auto read = read_up_to(fd.get(), cap, st.st_size, start.bytes);
  if (!read) return std::unexpected(read.error());
  start.whole = *read;
  return start;
}

std::expected<std::string, std::error_code> read_data_file(const std::filesystem::path& path) {
  auto start = read_file_start(path, kDataFileCap);
  if (!start) return std::unexpected(start.error());
  if (!start->whole) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return std::move(start->bytes);
}

std::expected<void, std::error_code> create_parent_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error);
  return {};
}

void remove_abandoned_temporaries_in(const std::filesystem::path& folder) {
  for_each_named(folder, is_temporary_name, remove_if_abandoned);
}

std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& path,
                                                      std::string_view contents) {
  return write_whole_file_by(path, [&](const WriteBytes& write) { return write(contents); });
}

std::expected<void, std::error_code> write_whole_file_by(
    const std::filesystem::path& path,
    const std::function<std::error_code(const WriteBytes&)>& produce) {
  if (auto created = create_parent_folder(path); !created) return created;

  remove_abandoned_temporaries(path);
  auto created = create_locked_temporary(path);
  if (!created) return std::unexpected(created.error());
  auto& [fd, temporary] = *created;

  std::error_code error =
      produce([&](std::string_view bytes) { return write_all(fd.get(), bytes); });
  // Flushed before the rename, so a crash cannot leave the target empty or cut short. The file
  // stays open, and so locked, until it has its final name; the flush has already reported
  // any write fault, so the close after the rename can report nothing new.
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace bw
