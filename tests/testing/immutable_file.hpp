#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace bw::testing {

// Marks a file immutable for the life of the object, so the system refuses to remove or move
// it with "Operation not permitted". Needs root on a file system with the flag (ext4);
// `active()` tells whether it took.
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int set = flags_ | FS_IMMUTABLE_FL;
    active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
  }
  ~ScopedImmutable() {
    if (active_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedImmutable(const ScopedImmutable&) = delete;
  ScopedImmutable& operator=(const ScopedImmutable&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  int flags_ = 0;
  bool active_ = false;
};

}  // namespace bw::testing
