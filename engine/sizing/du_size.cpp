#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <set>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "sizing/kept_places.hpp"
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

// What du itself says of a folder; nullopt where the walk must measure instead (a file, a link,
// a folder that may hold mounts, du failing).
std::optional<PathSize> du_measured(const std::filesystem::path& path,
                                    std::chrono::nanoseconds limit) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    return std::nullopt;
  }

  // du would count what is mounted below the path (even with -x, a bind mount of the same
  // device); the walk leaves it out. An unreadable mount table is taken the same way.
  if (may_hold_mounts(path)) return std::nullopt;

  ProcessSpec spec{system_program_path(SystemProgram::du), {"-sk", path.native()}};
  spec.stdin_mode = InputMode::inherit;
  spec.own_group = true;
  const auto output = run_process(spec, limit);
  if (!output) return std::nullopt;
  if (output->timed_out) {
    scan_partial_flag = true;
    return timed_out_size();
  }
  if (!output->status.success()) return std::nullopt;

  const std::string text = lossy_utf8(output->stdout_text);
  const std::optional<std::uint64_t> kilobytes = parse_unsigned_decimal(first_word(text));
  if (!kilobytes) return std::nullopt;

  PathSize size;
  size.bytes = sat_mul(*kilobytes, 1024);
  if (::lstat(path.c_str(), &st) == 0) size.newest_mtime = file_time_of(st.st_mtim);
  size.file_count = 1;
  return size;
}

// The bytes du counts for one entry on its own: a folder's total, a file's or a folder's own
// blocks; nullopt when it cannot be told.
std::optional<std::uint64_t> own_blocks(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return sat_mul(static_cast<std::uint64_t>(st.st_blocks), 512);
}

// What a removal keeps of a folder du measured: the protected places inside it, each with what
// it holds, and the folders leading to them with the folder itself, each its own blocks. Only the
// listings are read on the way; a place that cannot be measured leaves the total a lower bound.
struct KeptBytes {
  std::uint64_t bytes = 0;
  bool incomplete = false;
};

KeptBytes kept_bytes(const std::filesystem::path& root, std::chrono::nanoseconds limit,
                     const ProtectedPolicy& policy) {
  KeptBytes kept;
  std::set<std::filesystem::path> kept_folders;
  const auto keep_folder = [&](const std::filesystem::path& folder) {
    if (!kept_folders.insert(folder).second) return false;
    const std::optional<std::uint64_t> blocks = own_blocks(folder);
    if (blocks) kept.bytes = sat_add(kept.bytes, *blocks);
    kept.incomplete = kept.incomplete || !blocks;
    return true;
  };
  const auto found = [&](const std::filesystem::path& place) {
    struct stat st;
    std::optional<std::uint64_t> bytes;
    if (::lstat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::optional<PathSize> measured = du_measured(place, limit);
      if (measured && !measured->timed_out) bytes = measured->bytes;
    } else {
      bytes = own_blocks(place);
    }
    if (bytes) kept.bytes = sat_add(kept.bytes, *bytes);
    kept.incomplete = kept.incomplete || !bytes;
    std::filesystem::path folder = place.parent_path();
    while (keep_folder(folder) && folder != root) folder = folder.parent_path();
    return true;
  };
  const PlaceTest keep = [&](const std::filesystem::path& path) {
    return policy.is_protected(path.native());
  };
  if (!visit_kept_places(AT_FDCWD, root.c_str(), root, keep, found)) kept.incomplete = true;
  return kept;
}

}  // namespace

PathSize du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit) {
  // du follows a link named with a trailing slash; a link itself is measured as nothing.
  const std::filesystem::path path = without_trailing_slashes(given.native());
  if (std::optional<PathSize> measured = du_measured(path, limit)) return *measured;
  return walk_size(path, limit);
}

PathSize removable_du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit,
                           const ProtectedPolicy& policy) {
  const std::filesystem::path path = without_trailing_slashes(given.native());
  std::optional<PathSize> measured = du_measured(path, limit);
  // The walk leaves protected entries out already.
  if (!measured) return walk_size(path, limit);
  if (measured->timed_out) return *measured;
  // Judged by its real path, as the clean judges what it removes.
  const std::filesystem::path real = real_path(path).value_or(path);
  const KeptBytes kept = kept_bytes(real, limit, policy);
  if (kept.bytes == 0) return *measured;
  measured->bytes = sat_sub(measured->bytes, kept.bytes);
  measured->incomplete = measured->incomplete || kept.incomplete;
  return *measured;
}

}  // namespace bw
