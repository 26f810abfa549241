#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace bw {

// One mutex per file for the life of the process, so that the read-modify-write cycles of a
// file, and its reads, never overlap within the process. Paths that differ only lexically
// ("a/./b" and "a/b") share one mutex; links are not resolved.
std::mutex& file_mutex(const std::filesystem::path& path);

// The lock file that serialises a file's cycles across processes: its name with ".lock" added,
// in the same folder.
std::filesystem::path lock_file_path(const std::filesystem::path& path);

// A file held for one read-modify-write cycle: the file's mutex within the process, and an
// exclusive advisory lock on its lock file against other processes (other copies of the
// application, the driver). Dropping it lets go of both, the lock file first.
class FileLock {
 public:
  FileLock(std::unique_lock<std::mutex> within_process, int lock_fd);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  std::unique_lock<std::mutex> within_process_;
  int lock_fd_ = -1;
};

// Takes the file's mutex, then the lock on its lock file (created 0666 less the umask when
// missing). A mutex that cannot be taken ends the process with `lock_name`. When the lock file
// cannot be opened (its folder does not exist yet, a read-only folder) or is not a plain file,
// the cycle runs under the mutex alone: callers that write create the folder first.
FileLock lock_file(const std::filesystem::path& path, std::string_view lock_name);

}  // namespace bw
