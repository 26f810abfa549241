#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include "time/utc_time.hpp"

namespace bw {

// A point in time as the file system gives it; the engine has one time type.
using FileTime = UtcTime;

// nullopt for a time stamp that cannot be represented (nanoseconds out of range).
std::optional<FileTime> file_time_of(const timespec& ts);
FileTime file_time_from_ms(std::uint64_t ms);

// Milliseconds since the epoch; nullopt for a time before the epoch.
std::optional<std::uint64_t> system_time_to_ms(const FileTime& time);

// The path's own modification time (a link's own, not its target's) in milliseconds; nullopt
// when unreadable.
std::optional<std::uint64_t> mtime_ms_of(const std::filesystem::path& path);

// Space a regular file takes: blocks x 512, or its length when it has no blocks.
std::uint64_t allocated_size(std::uint64_t blocks, std::uint64_t length);

// How much one path takes on disk.
struct PathSize {
  std::optional<FileTime> newest_mtime;
  std::uint64_t bytes = 0;
  std::uint64_t file_count = 0;
  bool permission_denied = false;  // something below the root could not be read for want of access
  bool timed_out = false;          // the time limit ended the measurement early
  bool incomplete = false;         // something below the root could not be read, for any reason
  // Bytes of files that also have names outside what was measured: removing it does not free
  // them, so they are left out of `bytes`.
  std::uint64_t linked_bytes = 0;

  bool operator==(const PathSize&) const = default;
};

// Whether a measurement found anything to give back or to tell: bytes a removal frees, or bytes
// it holds that are named elsewhere as well.
inline bool found_bytes(const PathSize& size) { return size.bytes > 0 || size.linked_bytes > 0; }

// Takes `linked` out of the size's bytes and into its linked bytes.
void leave_out_linked(PathSize& size, std::uint64_t linked);

// Set on the measuring thread when a time limit cut a measurement short. The category-scan
// runner clears and reads it around each category's scan. Defined inline with a constant
// initialiser, so every user reaches it directly rather than through a thread-local wrapper.
inline thread_local bool scan_partial_flag = false;

}  // namespace bw
