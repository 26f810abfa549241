#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bw::testing {

// Whether this test process runs in a mount namespace of its own, where a test may mount
// without anything reaching the machine's mount table. The namespace is entered before main,
// while the process has one thread, so every thread it starts later sees the same mounts.
// Empty when it is available; otherwise why not ("unshare: Operation not permitted").
const std::string& private_mounts_unavailable();

// A bind mount of `source` on `target` (both folders, or both files) for the object's life.
// Only within the private namespace; `error()` is empty when the mount took. Declare it after
// the folders it joins, so it comes off before they are removed.
class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  const std::string& error() const { return error_; }

 private:
  int root_ = -1;
  std::string error_;
};

// A small memory-backed file system of `bytes` mounted on the folder `target` for the object's
// life, as a volume of its own. Only within the private namespace; `error()` is empty when the
// mount took.
class ScratchVolume {
 public:
  ScratchVolume(const std::filesystem::path& target, std::uint64_t bytes);
  ~ScratchVolume();
  ScratchVolume(const ScratchVolume&) = delete;
  ScratchVolume& operator=(const ScratchVolume&) = delete;

  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::string error_;
};

}  // namespace bw::testing

// Skips the test with a line saying why when it cannot mount privately here.
#define BW_SKIP_WITHOUT_PRIVATE_MOUNTS()                                                      \
  do {                                                                                        \
    if (!::bw::testing::private_mounts_unavailable().empty()) {                               \
      GTEST_SKIP() << "no private mount namespace here ("                                     \
                   << ::bw::testing::private_mounts_unavailable() << "): mount test skipped"; \
    }                                                                                         \
  } while (false)
