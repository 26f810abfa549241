#include <sys/stat.h>

#include <algorithm>

#include "policy/path_lexical.hpp"
#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/decimal.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

// True unless the mount table shows no mount strictly below the path's real place.
bool may_hold_mounts(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return true;
  const auto mounts = mounts_at_or_below(real);
  if (!mounts) return true;
  return std::any_of(mounts->begin(), mounts->end(),
                     [&](const std::filesystem::path& point) { return !paths_equal(point, real); });
}

PathSize timed_out_size() {
  PathSize size;
  size.timed_out = true;
  return size;
}

}  // namespace

PathSize du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit) {
  // du follows a link named with a trailing slash; a link itself is measured as nothing.
  const std::filesystem::path path = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    return walk_size(path, limit);
  }

  // du would count what is mounted below the path (even with -x, a bind mount of the same
  // device); the walk leaves it out. An unreadable mount table is taken the same way.
  if (may_hold_mounts(path)) return walk_size(path, limit);

  ProcessSpec spec{system_program_path(SystemProgram::du), {"-sk", path.native()}};
  spec.stdin_mode = InputMode::inherit;
  spec.own_group = true;
  const auto output = run_process(spec, limit);
  if (!output) return walk_size(path, limit);
  if (output->timed_out) {
    scan_partial_flag = true;
    return timed_out_size();
  }
  if (!output->status.success()) return walk_size(path, limit);

  const std::string text = lossy_utf8(output->stdout_text);
  const std::optional<std::uint64_t> kilobytes = parse_unsigned_decimal(first_word(text));
  if (!kilobytes) return walk_size(path, limit);

  PathSize size;
  size.bytes = sat_mul(*kilobytes, 1024);
  if (::lstat(path.c_str(), &st) == 0) size.newest_mtime = file_time_of(st.st_mtim);
  size.file_count = 1;
  return size;
}

}  // namespace bw
