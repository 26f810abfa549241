#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "sizing/path_size.hpp"

namespace bw::android_installers_detail {

// The modification time (links followed); the epoch when it cannot be read.
FileTime mtime_or_epoch(const std::filesystem::path& path);

}  // namespace bw::android_installers_detail
