#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "sizing/path_size.hpp"

namespace bw::android_installers_detail {

// Metadata read following links.
bool is_folder(const std::filesystem::path& path);

// The entries of a folder in listing order; nothing when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& dir);

// The modification time (links followed); the epoch when it cannot be read.
FileTime mtime_or_epoch(const std::filesystem::path& path);

}  // namespace bw::android_installers_detail
