#include "storage/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "error/named_lock.hpp"
#include "policy/path_lexical.hpp"

namespace bw {
namespace {

struct FileMutexTable {
  std::mutex mutex;
  // Entries are never removed: the application has a handful of files, and callers keep
  // references to the mutexes.
  std::map<std::string, std::mutex, std::less<>> by_path;
};

FileMutexTable& table() {
  static FileMutexTable instance;
  return instance;
}

}  // namespace

std::mutex& file_mutex(const std::filesystem::path& path) {
  FileMutexTable& files = table();
  const auto guard = lock_named(files.mutex, "file lock table");
  return files.by_path.try_emplace(normalize_path_text(path.native())).first->second;
}

std::filesystem::path lock_file_path(const std::filesystem::path& path) {
  std::filesystem::path lock = path;
  lock += ".lock";
  return lock;
}

namespace {

class FileLockCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file lock"; }
  std::string message(int error_number) const override {
    return fmt::format("the file lock could not be taken: {} (os error {})",
                       std::system_category().message(error_number), error_number);
  }
};

}  // namespace

const std::error_category& file_lock_category() {
  static const FileLockCategory instance;
  return instance;
}

FileLock::FileLock(std::unique_lock<std::mutex> within_process,
                   std::expected<int, int> cross_process)
    : within_process_(std::move(within_process)),
      lock_fd_(cross_process.value_or(-1)),
      lock_error_(cross_process ? 0 : cross_process.error()) {}

FileLock::FileLock(FileLock&& other) noexcept
    : within_process_(std::move(other.within_process_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      lock_error_(other.lock_error_) {}

FileLock::~FileLock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<void, std::error_code> FileLock::held_across_processes() const {
  if (lock_fd_ >= 0) return {};
  return std::unexpected(std::error_code(lock_error_, file_lock_category()));
}

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A device is never opened for a lock: opening one can do things of its own.
bool is_device(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode); }

// A descriptor on the lock path, whatever sits there: a plain file opened for writing (made
// when missing), one that is only readable (left by another user), a folder, a FIFO, or what
// a link leads to. An advisory lock needs no more than a descriptor. The opens never wait, so
// a FIFO cannot hold the caller up. The errno of the last try when none can be had.
std::expected<int, int> open_lock_path(const std::filesystem::path& lock) {
  struct stat info {};
  if (::lstat(lock.c_str(), &info) == 0 && is_device(info)) return std::unexpected(ENODEV);
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666);
  if (fd >= 0) return fd;
  if (const int create_error = errno; create_error != ELOOP) {
    fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
    if (fd >= 0) return fd;
    // Nothing there, and it could not be made: why it could not be made is the answer.
    if (errno == ENOENT) return std::unexpected(create_error);
    if (errno != ELOOP) return std::unexpected(errno);
  }
  // A link: what it leads to serves as well, so long as every writer finds the same thing.
  if (::stat(lock.c_str(), &info) != 0) return std::unexpected(errno);
  if (is_device(info)) return std::unexpected(ENODEV);
  fd = ::open(lock.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

// The lock path opened and locked exclusively (waiting for other holders), or the errno.
std::expected<int, int> take_cross_process_lock(const std::filesystem::path& path) {
  auto fd = open_lock_path(lock_file_path(path));
  if (!fd) return fd;
  while (::flock(*fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      ::close(*fd);
      return std::unexpected(error);
    }
  }
  return fd;
}

}  // namespace

FileLock lock_file(const std::filesystem::path& path, std::string_view lock_name) {
  std::unique_lock<std::mutex> within_process = lock_named(file_mutex(path), lock_name);
  return FileLock(std::move(within_process), take_cross_process_lock(path));
}

}  // namespace bw
