/*
 * Reduces an lstat or statx result to an EntryLook, so both calls give equal values for one
 * object: device, inode and type always, and size and nanosecond modification time only for a
 * regular file.
 */
#include "walk/entry_look.hpp"

#include <sys/sysmacros.h>

namespace bw {
namespace {

std::int64_t nanoseconds_of(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

}  // namespace

EntryLook entry_look_of(const struct stat& st) {
  const auto type = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
  const bool file = S_ISREG(st.st_mode);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), type,
          file ? static_cast<std::int64_t>(st.st_size) : 0,
          file ? nanoseconds_of(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) : 0};
}

EntryLook entry_look_of(const struct statx& st) {
  const auto type = static_cast<std::uint32_t>(st.stx_mode & S_IFMT);
  const bool file = S_ISREG(st.stx_mode);
  // makedev joins statx's split device number into the form st_dev holds, so the two overloads
  // compare equal.
  return {static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, type,
          file ? static_cast<std::int64_t>(st.stx_size) : 0,
          file ? nanoseconds_of(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec) : 0};
}

}  // namespace bw
