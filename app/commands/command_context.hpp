#pragma once

#include <expected>
#include <string>

#include "platform/shell_bridge.hpp"
#include "runtime/runtime.hpp"
#include "state/task_context.hpp"

namespace bw {

// What every command body gets besides its arguments.
using CommandContext = TaskContext;

// A command's answer: the compact JSON text of the reply value, or the bare message text.
using CommandResult = std::expected<std::string, std::string>;

}  // namespace bw
