#pragma once

#include <limits.h>

#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "error/engine_error.hpp"
#include "settings/settings.hpp"

namespace bw {

inline constexpr std::string_view kNoScanTier = "Keep at least one scan category enabled";
inline constexpr std::string_view kTooManyExcluded = "You can exclude at most 64 folders";
inline constexpr std::size_t kExcludedFolderLimit = 64;
// The system's limit on a path, its closing NUL byte not counted.
inline constexpr std::size_t kExcludedPathBytesLimit = PATH_MAX - 1;
std::string excluded_path_too_long_message();

// get_settings: the current settings, after moving a due reminder time forward when the
// system has already shown that reminder.
CommandResult get_settings_command(const CommandContext& context, NoArgs);

// set_settings: `settings` read strictly from the text the page sent (missing keys take their
// defaults), then corrected, checked, saved, and the reminders rescheduled when they changed.
std::expected<Settings, std::string> decode_set_settings(const CommandArgs& args);
CommandResult set_settings_command(const CommandContext& context, Settings settings);

// The reply of both: the record as compact JSON, or the error's message unchanged.
CommandResult serialize_settings(const std::expected<Settings, EngineError>& result);

}  // namespace bw
