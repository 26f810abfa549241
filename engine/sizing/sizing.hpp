#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "policy/protected_paths.hpp"
#include "sizing/path_size.hpp"
#include "walk/dir_walker.hpp"
#include "walk/entry_look.hpp"

namespace bw {

// Asks the system's du for a total; any failure of du falls back to walk_size with the same
// full limit. Killed at the limit: zero size, timed_out set, thread marked partial.
PathSize du_size(const std::filesystem::path& path, std::chrono::nanoseconds limit);

// What a permanent clean of the path frees, as du_size measures it: less the protected places
// inside (by `policy`) and the folders that lead to them, which the clean keeps, and less the
// files that also have names outside it (told in `linked_bytes`). Those are found by a parallel
// walk while du runs.
PathSize removable_du_size(const std::filesystem::path& path, std::chrono::nanoseconds limit,
                           const ProtectedPolicy& policy);

// Walks the tree in parallel, counting allocated bytes, regular files and the newest
// modification time. Skips protected paths, links, hidden entries below the root and the
// skip names. A file with names the walk did not meet is told in `linked_bytes` instead of
// `bytes`. Complete walks of folders are cached until the next clear_size_cache.
PathSize walk_size(const std::filesystem::path& path, std::chrono::nanoseconds limit);

// The listing callback walk_size installs: drops "node_modules" and the skip names.
bool skip_dir_filter(const WalkItem& entry);

// One child of a listed folder: its name there, its size and what the listing's look at it saw
// (type 0 when it could not be looked at).
struct ChildEntry {
  std::string name;
  PathSize size;
  EntryLook look;
};

struct ChildSizes {
  std::vector<ChildEntry> children;  // in listing order
  bool permission_denied = false;    // the folder or a child could not be read for want of access
  bool incomplete = false;           // the folder or a child could not be read, for any reason
};

// Sizes each child of a folder (hidden ones included) within one budget of whole seconds.
ChildSizes scan_child_tree(const std::filesystem::path& folder, std::uint64_t budget_secs);

// The same for the folder held open as `folder_fd`, whose path is `folder`: its children are
// listed and looked at through the descriptor, so each is one of that very folder's own.
ChildSizes scan_child_tree_at(int folder_fd, const std::filesystem::path& folder,
                              std::uint64_t budget_secs);

}  // namespace bw
