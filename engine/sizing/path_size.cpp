/*
 * Turns file-system time stamps into FileTime and milliseconds, and gives allocated sizes.
 * Saturating arithmetic clamps huge values rather than wrapping them.
 */
#include "sizing/path_size.hpp"

#include <algorithm>

#include "support/saturating.hpp"

namespace bw {

std::optional<FileTime> file_time_of(const timespec& ts) {
  if (ts.tv_nsec < 0 || ts.tv_nsec >= 1'000'000'000) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

FileTime file_time_from_ms(std::uint64_t ms) {
  // For example, 1500 ms gives 1 s and 500,000,000 ns.
  return FileTime{static_cast<std::int64_t>(ms / 1000),
                  static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

std::optional<std::uint64_t> system_time_to_ms(const FileTime& time) {
  if (time.seconds < 0) return std::nullopt;
  // Nanoseconds below a millisecond are dropped: 1 s and 999,999,999 ns gives 1999 ms.
  return sat_add(sat_mul(static_cast<std::uint64_t>(time.seconds), 1000),
                 time.nanoseconds / 1'000'000);
}

std::optional<std::uint64_t> mtime_ms_of(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const auto time = file_time_of(st.st_mtim);
  if (!time) return std::nullopt;
  return system_time_to_ms(*time);
}

std::uint64_t allocated_size(std::uint64_t blocks, std::uint64_t length) {
  // A file that reports no blocks is taken at its length.
  return blocks == 0 ? length : sat_mul(blocks, 512);
}

void leave_out_linked(PathSize& size, std::uint64_t linked) {
  // Clamped so that bytes never goes below zero: 100 bytes with 150 linked moves only 100.
  const std::uint64_t taken = std::min(size.bytes, linked);
  size.bytes -= taken;
  size.linked_bytes = sat_add(size.linked_bytes, taken);
}

}  // namespace bw
