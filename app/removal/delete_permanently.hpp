#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "removal/anchored_path.hpp"

namespace bw {

// Removes a file, or a folder with everything under it, for good. The path itself is looked at
// without following a link: a link fails with "refusing to permanently delete symlink". Folders
// are descended with openat(O_NOFOLLOW | O_DIRECTORY) and emptied with unlinkat relative to
// their own descriptor, so a sub-folder swapped for a link while the removal runs is removed as
// a link and never followed, and nothing outside the tree is reached. The removal stops at the
// first failure; the failure text is the operating system's own ("Permission denied").
std::expected<void, std::string> delete_permanently(const std::filesystem::path& path);

// The same for an entry already pinned by `anchor_path`.
std::expected<void, std::string> delete_permanently_at(const AnchoredPath& entry);

inline constexpr std::string_view kRefusePermanentSymlink =
    "refusing to permanently delete symlink";

}  // namespace bw
