#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace bw {

// One mutex per file for the life of the process, so that the read-modify-write cycles of a
// file, and its reads, never overlap within the process. Paths that differ only lexically
// ("a/./b" and "a/b") share one mutex; links are not resolved.
std::mutex& file_mutex(const std::filesystem::path& path);

// The lock file that serialises a file's cycles across processes: its name with ".lock" added,
// in the same folder.
std::filesystem::path lock_file_path(const std::filesystem::path& path);

// The errors of a cross-process lock that could not be taken: the system's errno, in a
// category of its own whose message says it was the lock.
const std::error_category& file_lock_category();

// A file held for one read-modify-write cycle: the file's mutex within the process, and an
// exclusive advisory lock on its lock file against other processes (other copies of the
// application, the driver). Dropping it lets go of both, the lock file first.
class FileLock {
 public:
  // `cross_process`: the locked descriptor of the lock file, or why there is none (errno).
  FileLock(std::unique_lock<std::mutex> within_process, std::expected<int, int> cross_process);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Nothing when other processes are locked out; else why not (`file_lock_category`). A read
  // may go on without it, since files are replaced whole; a write must not.
  std::expected<void, std::error_code> held_across_processes() const;

 private:
  std::unique_lock<std::mutex> within_process_;
  int lock_fd_ = -1;
  int lock_error_ = 0;
};

// Takes the file's mutex, then the lock on its lock file (a plain file created 0666 less the
// umask when missing). A mutex that cannot be taken ends the process with `lock_name`. Whatever
// already sits under the lock file's name (a folder, another user's read-only file, a link) is
// locked as it is; only when it cannot be opened at all (a socket, a device, a link to nothing,
// no access, its folder missing) is the lock held within the process alone, and then
// `held_across_processes` says why.
FileLock lock_file(const std::filesystem::path& path, std::string_view lock_name);

}  // namespace bw
