#include "testing/private_mounts.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bw::testing {
namespace {

std::string failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// A copy of the mount table that nothing is shared from or with: mounts made here stay here.
std::string enter_private_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) return failure("unshare");
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failure("making the mount table private");
  }
  return {};
}

// Entered during static initialisation, before any thread of the test starts.
const std::string kUnavailable = enter_private_namespace();

}  // namespace

const std::string& private_mounts_unavailable() { return kUnavailable; }

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (!kUnavailable.empty()) {
    error_ = kUnavailable;
  } else if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error_ = failure("mount --bind");
  } else {
    // Held by descriptor, so the mount comes off even when its folder was moved meanwhile.
    root_ = ::open(target.c_str(), O_PATH | O_CLOEXEC);
  }
}

BindMount::~BindMount() {
  if (root_ < 0) return;
  const std::string held = "/proc/self/fd/" + std::to_string(root_);
  ::umount2(held.c_str(), MNT_DETACH);
  ::close(root_);
}

ScratchVolume::ScratchVolume(const std::filesystem::path& target, std::uint64_t bytes)
    : target_(target) {
  const std::string options = "size=" + std::to_string(bytes);
  if (!kUnavailable.empty()) {
    error_ = kUnavailable;
  } else if (::mount("scratch", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    error_ = failure("mount tmpfs");
  }
}

ScratchVolume::~ScratchVolume() {
  if (error_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace bw::testing
