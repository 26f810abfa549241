#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "removal/anchored_path.hpp"

namespace bw {

// Why a permanent removal stopped short, and what it had freed and removed by then.
struct RemovalFailure {
  std::string reason;
  std::uint64_t freed_bytes = 0;
  std::uint64_t files = 0;  // regular files whose last name went

  bool operator==(const RemovalFailure&) const = default;
};

// What a finished removal gave back, and what it kept as it was asked to.
struct Removal {
  std::uint64_t freed_bytes = 0;
  std::uint64_t files = 0;  // regular files whose last name went
  std::uint64_t kept = 0;   // entries the keep test kept, with the folders leading to them
  std::optional<std::filesystem::path> first_kept;

  bool operator==(const Removal&) const = default;
};

// Done, or stopped short.
using RemovalResult = std::expected<Removal, RemovalFailure>;

// Entries below the removed folder to leave where they are, by their real path.
using KeepTest = std::function<bool(const std::filesystem::path&)>;

// What a link in the place of the entry itself gets.
enum class TopLink { refused, unlinked };

// Removes a file, or a folder with everything under it, for good, and counts the space given
// back while it goes: the allocated bytes of each file whose last name it removed (a file that
// keeps a name elsewhere frees nothing), and each removed folder's own blocks; what another
// process removed first counts nothing and is no failure.
//
// The path itself is looked at without following a link: a link fails with "refusing to
// permanently delete symlink" (or is unlinked itself, with TopLink::unlinked). Folders are
// descended with openat(O_NOFOLLOW | O_DIRECTORY) and emptied with unlinkat relative to their
// own descriptor, so a sub-folder swapped for a link while the removal runs is removed as a link
// and never followed, and nothing outside the tree is reached. The removal stays on the entry's
// file system: a mount below it (a bind mount included) is left as it is, with the folders that
// hold it, and the removal ends failed with other_file_system_text naming it, once the rest is
// gone; an entry that is itself a mount point is refused. A folder of the running user's own
// that its owner may not write or search (a module cache's read-only folders) is given both
// through its open descriptor before it is emptied; another owner's folder that refuses either
// is not entered. An entry that cannot be removed stays, with the folders holding it, and every
// other entry still goes: the removal then ends failed with "N entries could not be removed, the
// first: PATH (CAUSE)", the first by path, so the one named does not depend on the order the
// entries were met in. A selected entry that cannot be opened or removed at all fails with the
// operating system's text ("Permission denied"). An entry below the path that `keep` names is
// left, with the folders that lead to it, and counted in the result; the rest goes.
RemovalResult delete_permanently(const std::filesystem::path& path, const KeepTest& keep = {});

// The same for an entry already pinned by `anchor_path`.
RemovalResult delete_permanently_at(const AnchoredPath& entry, TopLink link = TopLink::refused,
                                    const KeepTest& keep = {});

inline constexpr std::string_view kRefusePermanentSymlink =
    "refusing to permanently delete symlink";

}  // namespace bw
