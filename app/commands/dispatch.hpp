#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "platform/shell_bridge.hpp"

namespace bw {

// The most a call may carry. The largest calls the page makes name every item of a selection
// (preview_clean, run_clean): 67 bytes an id, so a million items, a folder of a million files
// opened and selected whole, take 67 MB. Twice that is room enough; anything larger is refused
// before it is read.
inline constexpr std::size_t kCallPayloadLimit = std::size_t{128} << 20;

// The refusal of a call whose payload is larger than kCallPayloadLimit.
std::string payload_too_large_message(std::string_view command, std::size_t bytes);

// The shell's command handler: hands the call to dispatch_command and returns its answer.
bool handle_invoke(const CommandContext& context, InvokeCall call);

// True when the name is a command: by then it has replied, or a task it started will. False,
// without replying, for any other name; the shell then answers command_not_found_message.
bool dispatch_command(const CommandContext& context, InvokeCall& call);

// Runs one row for the call as the row's mode says, answering the call exactly once.
void run_command(const CommandRow& row, const CommandContext& context, InvokeCall call);

}  // namespace bw
