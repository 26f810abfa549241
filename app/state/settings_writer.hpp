#pragma once
// The one writer of the current settings after start-up: settings.json, the engine's copy and
// `current_settings` of the shared state, always together.

#include <expected>
#include <system_error>

#include "settings/settings.hpp"
#include "state/app_state.hpp"

namespace bw {

// Stores `settings` in settings.json (pretty-printed, written whole: a temporary file in the
// same folder, flushed, then renamed over the old one), then makes it the engine's copy and
// `current_settings`. Saves run one at a time from the file write to the last replacement, so
// the file and both copies always come from the same caller, in this process and in others:
// nothing is written without the file's lock (when it cannot be had, its own error, see
// `file_lock_category`). A file that is there but does not hold readable settings is kept aside
// before it is replaced. On failure the operating system's error is returned, and the old
// file and both copies are left as they were.
std::expected<void, std::error_code> save_settings(AppState& state, Settings settings);

}  // namespace bw
