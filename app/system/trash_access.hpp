#pragma once
// The user's Trash folder: whether it can be read, and emptying it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "error/engine_error.hpp"

namespace bw {

struct TrashAccess {
  bool readable = false;
  std::uint64_t item_count = 0;
  bool needs_full_disk_access = false;  // unreadable, yet Finder counts items

  bool operator==(const TrashAccess&) const = default;
};

// Never fails: an unreadable folder is counted by Finder, or taken as empty.
TrashAccess check_trash_access();

// The folder can be opened for listing; a link in its place is never listed through, so the
// Trash it stands for is Finder's to describe.
bool trash_listable(const std::filesystem::path& dir);

std::string trash_access_json(const TrashAccess& access);

}  // namespace bw
