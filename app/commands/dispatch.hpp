#pragma once

#include <string>
#include <string_view>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "platform/shell_bridge.hpp"

namespace bw {

// The shell's command handler: hands the call to dispatch_command and returns its answer.
bool handle_invoke(const CommandContext& context, InvokeCall call);

// True when the name is a command: by then it has replied, or a task it started will. False,
// without replying, for any other name; the shell then answers command_not_found_message.
bool dispatch_command(const CommandContext& context, InvokeCall& call);

// Runs one row for the call as the row's mode says, answering the call exactly once.
void run_command(const CommandRow& row, const CommandContext& context, InvokeCall call);

}  // namespace bw
