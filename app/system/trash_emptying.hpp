#pragma once
// Emptying the user's Trash folder: directly when it can be listed, else through Finder.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>

#include "clean/clean_records.hpp"
#include "error/engine_error.hpp"
#include "jobs/job_registry.hpp"

namespace bw {

inline constexpr std::string_view kEmptyTrashItemId = "empty_trash";
inline constexpr std::string_view kEmptyTrashNotConfirmed = "Empty Trash was not confirmed";
inline constexpr std::string_view kFinderEmptyFailedPrefix = "Finder could not empty Trash: ";
inline constexpr std::string_view kFinderEmptyTrashScript =
    R"(tell application "Finder" to empty the trash)";

// Each entry of the Trash is measured for at most this long before it is removed.
inline constexpr std::chrono::seconds kTrashEntrySizeLimit{8};

// Refuses without `confirmed` or while a scan or clean holds the job slot (registering no job
// of its own), then empties the Trash and records it in the history.
std::expected<CleanResult, EngineError> empty_trash(const JobRegistry& jobs, bool confirmed);

// Removes every entry of `trash` except protected ones, which are skipped as "denied"; a link
// is unlinked itself, never followed, and a link in place of `trash` is not emptied through.
// The freed bytes are those the removal gave back. An entry of which nothing went is skipped
// with the reason; one emptied in part (another file system mounted in it, which is left, or
// something the system would not remove) is told partly cleaned with what went and why the rest
// stayed, and its removed files count. Records the history entry and the statistics. A Trash
// folder that is a mount point or on another file system than the home folder is not emptied:
// the result skips it with the reason.
CleanResult empty_trash_directly(const std::filesystem::path& trash);

// Asks Finder to empty the Trash and counts what went by Finder's counts before and after.
std::expected<CleanResult, EngineError> empty_trash_through_finder();

}  // namespace bw
