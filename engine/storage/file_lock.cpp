#include "storage/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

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

FileLock::FileLock(std::unique_lock<std::mutex> within_process, int lock_fd)
    : within_process_(std::move(within_process)), lock_fd_(lock_fd) {}

FileLock::FileLock(FileLock&& other) noexcept
    : within_process_(std::move(other.within_process_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

FileLock::~FileLock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

namespace {

// The lock file opened and locked, or -1. Opened without waiting and never through a link, so
// a FIFO or a link planted in its place cannot hold the caller up or lock something else.
int take_cross_process_lock(const std::filesystem::path& path) {
  const int fd = ::open(lock_file_path(path).c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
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
