#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "removal/anchored_path.hpp"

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
// holds one is not moved (the mount would go along): other_file_system_text names it. Failures read
// kTrashErrorPrefix followed by the reason.
std::expected<void, std::string> move_to_trash(std::span<const std::filesystem::path> paths);

// The same for one entry already pinned by `anchor_path`.
std::expected<void, std::string> move_to_trash_at(const AnchoredPath& entry);

// The name tried for the `attempt`-th move of `name` into the Trash (1 gives `name` itself);
// a numbered name that would pass 255 bytes is shortened before its extension to fit.
std::string trash_name_candidate(std::string_view name, unsigned attempt);

}  // namespace bw
