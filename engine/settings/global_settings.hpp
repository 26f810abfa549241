#pragma once

#include "settings/settings.hpp"

namespace bw {

// The engine's process-wide copy of the settings, which category scans read while they run. It
// holds the defaults until the first replace_settings().

// A deep copy of the current record, taken under the copy's read lock.
Settings settings_snapshot();

// Makes `settings` the current record; waits for snapshots in progress.
void replace_settings(Settings settings);

}  // namespace bw
