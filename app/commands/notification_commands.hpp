#pragma once

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"

namespace bw {

// The three notification commands; each runs on the blocking pool, since it waits for the
// notification centre.
CommandResult get_notification_permission_status_command(const CommandContext& context, NoArgs);
CommandResult request_notification_permission_command(const CommandContext& context, NoArgs);
CommandResult test_scan_reminder_command(const CommandContext& context, NoArgs);

}  // namespace bw
