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
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "system/trash_access.hpp"
#include "system_categories/system_scans.hpp"
#include "system_categories/trash_measure.hpp"

namespace bw {
namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The Trash folder pinned where it stands (a link in its place is not opened) and its entry
// names in the order the system lists them; no folder when it cannot be opened.
struct PinnedTrash {
  UniqueFd folder;
  std::filesystem::path real_path;
  std::vector<std::string> names;
};

PinnedTrash pin_trash(const std::filesystem::path& trash) {
  PinnedTrash pinned;
  auto anchored = anchor_path(trash);
  if (!anchored) return pinned;
  const int fd = ::openat(anchored->parent.get(), anchored->name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return pinned;
  pinned.folder.reset(fd);
  pinned.real_path = anchored->real_path;
  const int listing_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return pinned;
  const DirHandle listing(::fdopendir(listing_fd), ::closedir);
  if (!listing) {
    ::close(listing_fd);
    return pinned;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") pinned.names.emplace_back(name);
  }
  return pinned;
}

// One entry of the pinned Trash, reached through the Trash's own descriptor, so a Trash swapped
// for a link after it was listed never leads elsewhere.
std::expected<AnchoredPath, int> anchor_entry(const PinnedTrash& trash, const std::string& name) {
  const int fd = ::fcntl(trash.folder.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  return AnchoredPath{UniqueFd(fd), name, trash.real_path / name, std::nullopt};
}

// A link is unlinked where it stands, whatever it points at; anything else goes through the
// removal that never follows a link below it and never leaves the entry's file system.
RemovalResult remove_entry(const PinnedTrash& trash, const std::string& name) {
  auto entry = anchor_entry(trash, name);
  if (!entry) return std::unexpected(RemovalFailure{os_error_text(entry.error())});
  return delete_permanently_at(*entry, TopLink::unlinked);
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
  spec.own_group = true;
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
  const PinnedTrash pinned = pin_trash(trash);
  if (pinned.folder.valid()) {
    if (auto refusal = trash_folder_refusal(pinned.folder.get())) {
      result.skipped.push_back(skip_of(trash, std::move(*refusal)));
      return result;
    }
  }
  std::vector<std::string> names;
  for (const std::string& name : pinned.names) {
    const std::filesystem::path path = trash / name;
    if (is_protected_checked(path) || is_protected_checked(pinned.real_path / name)) {
      result.skipped.push_back(skip_of(path, "denied"));
    } else {
      names.push_back(name);
    }
  }
  // Measured together before anything goes, as the scan measures the Trash: one du per entry
  // would take minutes on a Trash of many small folders.
  const TrashEntrySizes measured = measure_trash_entry_sizes(
      pinned.real_path, names, kTrashEntrySizeLimit * std::max<std::size_t>(names.size(), 1),
      kTrashEntrySizeLimit);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TrashEntrySize& size = measured.sizes[i];
    result.requested_bytes = sat_add(result.requested_bytes, size.bytes);
    auto removed = remove_entry(pinned, names[i]);
    if (removed) {
      result.freed_bytes = sat_add(result.freed_bytes, removed->freed_bytes);
      result.files_moved = sat_add(result.files_moved, std::max<std::uint64_t>(size.files, 1));
      continue;
    }
    RemovalFailure& failure = removed.error();
    const std::filesystem::path path = trash / names[i];
    if (failure.freed_bytes == 0 && failure.files == 0) {
      result.skipped.push_back(skip_of(path, std::move(failure.reason)));
      continue;
    }
    // Emptied in part before the removal stopped: what went counts, as a clean counts it.
    result.freed_bytes = sat_add(result.freed_bytes, failure.freed_bytes);
    result.files_moved = sat_add(result.files_moved, failure.files);
    result.partly_cleaned.push_back(
        {path_text(path), path, failure.freed_bytes, failure.files, std::move(failure.reason)});
  }

  std::vector<HistoryCategory> breakdown;
  if (result.freed_bytes > 0) breakdown.push_back({"trash", "Trash", result.freed_bytes});
  // The Trash is empty whether or not the journal could be written: failures are not reported.
  (void)record_finished_clean({std::string(kEmptyTrashItemId)}, result.requested_bytes,
                              result.freed_bytes, result.skipped, std::move(breakdown),
                              result.partly_cleaned);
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
