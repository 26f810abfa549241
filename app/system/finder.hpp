#pragma once
// Showing things to the user through the system's opener: an item in the file manager, the
// Full Disk Access page of the system settings.

#include <expected>
#include <filesystem>
#include <string_view>

#include "error/engine_error.hpp"

namespace bw {

inline constexpr std::string_view kRevealGoneText = "This item is no longer available on disk";

// Shows the item in the file manager. Fails when it no longer exists (a path holding a NUL
// names nothing on disk), when the opener cannot be
// started, and when it fails ("Could not open Finder: " and its message, or how it ended).
std::expected<void, EngineError> reveal_path(const std::filesystem::path& path);

// Opens the Full Disk Access settings, trying the newer page, the older one, then the privacy
// pane, until one opens. Fails when the opener cannot be started (the system's error text), and
// when every address was refused ("Could not open System Settings: " and how the last try
// failed).
std::expected<void, EngineError> open_full_disk_access_settings();

}  // namespace bw
