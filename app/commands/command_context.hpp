#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/shell_bridge.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace bw {

// What every command body gets besides its arguments. Copy it into a task to keep the three
// alive while the task runs.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<Runtime> runtime;
};

// A command's answer: the compact JSON text of the reply value, or the bare message text.
using CommandResult = std::expected<std::string, std::string>;

}  // namespace bw
