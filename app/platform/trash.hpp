#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"

namespace bw {

// The user's Trash folder: HOME followed by ".Trash", "/.Trash" when HOME is unset. Computed on
// every call.
std::filesystem::path trash_dir();

// Why the Trash folder open as `trash_fd` is not to be used, as a link in its place is not: it
// is a mount point, or it lies on another file system than the home folder (what is moved in or
// emptied out would be another volume's). nullopt when it may be used.
std::optional<std::string> trash_folder_refusal(int trash_fd);

// Every failure of the mover starts with this text.
inline constexpr std::string_view kTrashErrorPrefix = "Error during a `trash` operation: ";

// Moves each path (made absolute) into the Trash folder, in order, stopping at the first
// failure. The folder is created with mode 0700 when missing. Each move is one
// renameat2(..., RENAME_NOREPLACE), so nothing in the Trash is ever overwritten: a clashing
// name "a" becomes "a 2", then "a 3" and so on, the number going before the last extension
// ("report.pdf" becomes "report 2.pdf"; a name whose only dot leads it, ".env", takes the
// number at its end). A Trash folder trash_folder_refusal refuses takes nothing. A path on another
// file system than the Trash fails instead of being copied, and an entry that is a mount point or
// holds one is not moved (the mount would go along): other_file_system_text names it. A folder of
// the running user's own that may not be written, and so cannot change its parent folder, is
// given its owner's write permission first. Failures read kTrashErrorPrefix followed by the
// reason.
std::expected<void, std::string> move_to_trash(std::span<const std::filesystem::path> paths);

// The same for one entry already pinned by `anchor_path`.
std::expected<void, std::string> move_to_trash_at(const AnchoredPath& entry);

// What a move into the Trash around the entries a folder keeps did.
struct TrashMoveAround {
  std::uint64_t kept = 0;  // entries left for `keep`
  std::optional<std::filesystem::path> first_kept;
  std::uint64_t stayed = 0;  // entries that could not be moved, or may not be
  std::optional<std::filesystem::path> first_stayed;
  std::string first_stayed_cause;
  bool moved_any = false;
};

// Moves the pinned folder into the Trash all but the entries below it that `keep` names: one
// new Trash entry, named as the folder (a clashing name numbered as move_to_trash numbers it),
// takes every other entry at its place relative to the folder. The kept entries and the folders
// leading to them stay where they are; an entry that cannot be moved stays too, and the rest
// goes on. A folder of another owner that the running user may not write or search stays with
// the folders leading to it, counted as an entry that could not be moved ("Permission denied"):
// what it holds could never be emptied out of the Trash. Each entry goes by one renameat2(...,
// RENAME_NOREPLACE) from descriptors opened without following links, on one file system; a folder
// of the running user's own that must move, or be emptied, is given its owner's write permission
// first. The first kept and stayed entries are the first by path. Refused as move_to_trash_at
// refuses, and when the folder cannot be searched for what it keeps; a Trash entry that took
// nothing is removed again.
std::expected<TrashMoveAround, std::string> move_to_trash_around(const AnchoredPath& entry,
                                                                 const KeepTest& keep);

// The name tried for the `attempt`-th move of `name` into the Trash (1 gives `name` itself);
// a numbered name that would pass 255 bytes is shortened before its extension to fit.
std::string trash_name_candidate(std::string_view name, unsigned attempt);

}  // namespace bw
