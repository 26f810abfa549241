#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "walk/dir_walker.hpp"

namespace bw {

// A part of an offered folder that a clean of it leaves where it is, and why.
struct UntouchedPart {
  std::filesystem::path path;
  std::string why;  // "is on another file system", "belongs to another user"
};

// Whether a folder the walker looked at is one of another owner than `self` that this process
// may not empty (lacking its group's or everyone's write and search permission). The
// administrator may empty any folder; callers do not ask for it.
bool is_foreign_folder(const EntryStat& st, uid_t self);

// What one complete walk of a folder on this thread found of the parts its clean cannot
// remove, so that the category sized by it need not walk it again.
struct WalkedFolder {
  std::filesystem::path folder;       // its real path
  std::optional<UntouchedPart> part;  // the first found, or nothing when every part can go
};

// One category scans on one thread, so these are kept per thread, from the start of its scan.
void remember_walked_folder(WalkedFolder walked);
// The record of the folder named by its real path, or null when no complete walk met it.
const WalkedFolder* walked_folder(const std::filesystem::path& folder);
void forget_walked_folders();

}  // namespace bw
