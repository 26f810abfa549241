#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace bw {

// One look at a directory entry, never following a link: the object's identity and type and,
// for a regular file, its size and modification time (0 for anything else: folders change all
// the time).
struct EntryLook {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t type = 0;  // the S_IFMT bits of the mode
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const EntryLook&) const = default;
};

// From an lstat result, or from a statx result holding STATX_TYPE, STATX_INO, STATX_SIZE and
// STATX_MTIME.
EntryLook entry_look_of(const struct stat& st);
EntryLook entry_look_of(const struct statx& st);

}  // namespace bw
