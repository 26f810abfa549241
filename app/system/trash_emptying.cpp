#include "system/trash_emptying.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/stats_file.hpp"
#include "platform/trash.hpp"
#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"
#include "sizing/sizing.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "system/trash_access.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The entry names in the order the system lists them; nothing when it cannot be opened.
std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  const DirHandle listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// A link is unlinked where it stands, whatever it points at; anything else goes through the
// removal that never follows a link below it.
std::expected<void, std::string> remove_entry(const std::filesystem::path& path) {
  auto entry = anchor_path(path);
  if (!entry) return std::unexpected(os_error_text(entry.error()));
  struct stat info {};
  if (::fstatat(entry->parent.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  if (!S_ISLNK(info.st_mode)) return delete_permanently_at(*entry);
  if (::unlinkat(entry->parent.get(), entry->name.c_str(), 0) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return {};
}

SkipReason skip_of(const std::filesystem::path& path, std::string reason) {
  return SkipReason{path_text(path), path, std::move(reason)};
}

std::expected<ProcessOutput, int> run_finder_empty() {
  ProcessSpec spec;
  spec.program = system_program_path(SystemProgram::osascript);
  spec.args = {"-e", std::string(kFinderEmptyTrashScript)};
  spec.stdout_mode = OutputMode::capture;
  spec.stderr_mode = OutputMode::capture;
  return run_process(spec);
}

}  // namespace

std::expected<CleanResult, EngineError> empty_trash(const JobRegistry& jobs, bool confirmed) {
  if (!confirmed) return std::unexpected(EngineError::other(std::string(kEmptyTrashNotConfirmed)));
  if (jobs.current_job_id()) return std::unexpected(EngineError::job_running());
  const std::filesystem::path trash = trash_dir();
  if (trash_listable(trash)) return empty_trash_directly(trash);
  return empty_trash_through_finder();
}

CleanResult empty_trash_directly(const std::filesystem::path& trash) {
  CleanResult result;
  for (const std::string& name : entry_names(trash)) {
    const std::filesystem::path path = trash / name;
    if (is_protected_checked(path)) {
      result.skipped.push_back(skip_of(path, "denied"));
      continue;
    }
    const PathSize size = du_size(path, kTrashEntrySizeLimit);
    result.requested_bytes = sat_add(result.requested_bytes, size.bytes);
    if (auto removed = remove_entry(path); !removed) {
      result.skipped.push_back(skip_of(path, std::move(removed.error())));
      continue;
    }
    result.freed_bytes = sat_add(result.freed_bytes, size.bytes);
    result.files_moved = sat_add(result.files_moved, std::max<std::uint64_t>(size.file_count, 1));
  }

  std::vector<HistoryCategory> breakdown;
  if (result.freed_bytes > 0) breakdown.push_back({"trash", "Trash", result.freed_bytes});
  // The Trash is empty whether or not the journal could be written: failures are not reported.
  if (auto entry = append_history_entry({std::string(kEmptyTrashItemId)}, result.requested_bytes,
                                        result.freed_bytes, clone_skipped(result.skipped),
                                        clone_history_categories(breakdown))) {
    (void)record_clean_in_stats(result.freed_bytes, entry->timestamp, breakdown);
  }
  return result;
}

std::expected<CleanResult, EngineError> empty_trash_through_finder() {
  const std::optional<std::uint64_t> before = finder_trash_count();
  const auto emptied = run_finder_empty();
  if (!emptied) {
    return std::unexpected(EngineError::other(os_error_text(emptied.error())));
  }
  if (!emptied->status.success()) {
    const std::string error_text = lossy_utf8(emptied->stderr_text);
    return std::unexpected(EngineError::other(std::string(kFinderEmptyFailedPrefix) +
                                              std::string(trim_space(error_text))));
  }
  const std::optional<std::uint64_t> after = finder_trash_count();
  CleanResult result;
  if (before) result.files_moved = after ? sat_sub(*before, *after) : *before;
  (void)append_history_entry({std::string(kEmptyTrashItemId)}, 0, 0, {}, {});
  return result;
}

}  // namespace bw
