#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "sizing/link_tally.hpp"
#include "sizing/removal_survey.hpp"
#include "sizing/sizing.hpp"
#include "sizing/untouched_part.hpp"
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

// Whether du measures the path: a folder without mounts below it. A file or a link is walked,
// and so is a folder that may hold mounts: du would count what is mounted below the path (even
// with -x, a bind mount of the same device), which the walk leaves out. An unreadable mount
// table is taken the same way.
bool du_applies(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    return false;
  }
  return !may_hold_mounts(path);
}

// What du itself says of a folder du applies to; nullopt where the walk must measure instead
// (du failing).
std::optional<PathSize> run_du(const std::filesystem::path& path, std::chrono::nanoseconds limit) {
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
  if (struct stat st; ::lstat(path.c_str(), &st) == 0) size.newest_mtime = file_time_of(st.st_mtim);
  size.file_count = 1;
  return size;
}

}  // namespace

PathSize du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit) {
  // du follows a link named with a trailing slash; a link itself is measured as nothing.
  const std::filesystem::path path = without_trailing_slashes(given.native());
  if (du_applies(path)) {
    if (std::optional<PathSize> measured = run_du(path, limit)) return *measured;
  }
  return walk_size(path, limit);
}

PathSize removable_du_size(const std::filesystem::path& given, std::chrono::nanoseconds limit,
                           const ProtectedPolicy& policy) {
  const std::filesystem::path path = without_trailing_slashes(given.native());
  // The walk leaves protected entries and files named elsewhere out already.
  if (!du_applies(path)) return walk_size(path, limit);
  // What the removal leaves is found on the walker's threads while du counts, so the folder is
  // read at once by both rather than once after the other. Judged by its real path, as the
  // clean judges what it removes.
  const std::filesystem::path real = real_path(path).value_or(path);
  RemovalSurvey survey;
  std::jthread surveying(
      [&](std::stop_token stop) { survey = survey_removal(real, limit, policy, std::move(stop)); });
  std::optional<PathSize> measured = run_du(path, limit);
  if (!measured || measured->timed_out) surveying.request_stop();
  surveying.join();
  // The category that offers the folder tells what its clean leaves from this walk.
  if (!survey.timed_out) remember_walked_folder({real, survey.untouched});
  if (!measured) return walk_size(path, limit);
  if (measured->timed_out) return *measured;
  if (survey.timed_out) scan_partial_flag = true;
  // A kept folder is measured as du measures it; one that cannot be leaves the total an upper
  // bound.
  std::uint64_t kept = survey.kept_bytes;
  bool incomplete = survey.incomplete;
  for (const std::filesystem::path& folder : survey.kept_folders) {
    const std::optional<PathSize> held = du_applies(folder) ? run_du(folder, limit) : std::nullopt;
    if (held && !held->timed_out) {
      kept = sat_add(kept, held->bytes);
    } else {
      incomplete = true;
    }
  }
  if (kept == 0 && survey.linked_bytes == 0) return *measured;
  measured->bytes = sat_sub(measured->bytes, kept);
  leave_out_linked(*measured, survey.linked_bytes);
  measured->incomplete = measured->incomplete || incomplete;
  return *measured;
}

}  // namespace bw
