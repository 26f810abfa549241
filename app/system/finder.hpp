#pragma once
// Showing things to the user through the system's opener: an item in the file manager, the
// Full Disk Access page of the system settings.

#include <expected>
#include <filesystem>

#include "error/engine_error.hpp"

namespace bw {

// Shows the item in the file manager. Fails when it no longer exists or the opener cannot be
// started; the opener's exit status is not looked at.
std::expected<void, EngineError> reveal_path(const std::filesystem::path& path);

// Opens the Full Disk Access settings, trying the newer page, the older one, then the privacy
// pane. Succeeds even when every address is refused; fails only when the opener cannot be
// started for one of the first two.
std::expected<void, EngineError> open_full_disk_access_settings();

}  // namespace bw
