/*
 * Measures the allocated bytes under one entry by walking it recursively through open directory
 * descriptors, starting at the entry's pinned parent. Each call uses a fresh RemainingSize, whose
 * set of files with several names counts each such file once within that one measurement.
 */
#include "removal/remaining_size.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "sizing/path_size.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

// Deeper folders are not looked into; a removal that stopped there leaves little to measure.
constexpr int kMaxDepth = 128;

class RemainingSize {
 public:
  std::uint64_t measure(int dir, const char* name, int depth) {
    struct stat st {};
    // A link, or an entry that cannot be stat'ed, counts as 0. AT_SYMLINK_NOFOLLOW makes a link be
    // seen as itself, never as its target.
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return 0;
    // Only regular files with more than one name go into the set. A later name with the same
    // device and inode adds 0.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !seen_.emplace(st.st_dev, st.st_ino).second) {
      return 0;
    }
    std::uint64_t bytes = allocated_size(static_cast<std::uint64_t>(st.st_blocks),
                                         static_cast<std::uint64_t>(st.st_size));
    // A folder at kMaxDepth counts its own blocks but not its contents.
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return bytes;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return bytes;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      ::close(fd);
      return bytes;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view child(entry->d_name);
      if (child == "." || child == "..") continue;
      bytes = sat_add(bytes, measure(fd, entry->d_name, depth + 1));
    }
    ::closedir(listing);
    return bytes;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::uint64_t remaining_bytes_at(const AnchoredPath& entry) {
  return RemainingSize().measure(entry.parent.get(), entry.name.c_str(), 0);
}

}  // namespace bw
