#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "commands/command_table.hpp"
#include "runtime/task_failure.hpp"

namespace bw {
namespace {

// Decodes and runs one call and answers it exactly once. A body that throws is answered with
// the failure's text, so the page always gets a reply and the process goes on.
std::size_t payload_bytes(const InvokePayload& payload) {
  if (const auto* json = std::get_if<JsonPayload>(&payload)) return json->text.size();
  return std::get<BytesPayload>(payload).bytes.size();
}

void run_and_reply(const CommandRow& row, const CommandContext& context, const InvokeCall& call) {
  CommandResult result;
  try {
    if (const std::size_t bytes = payload_bytes(call.payload); bytes > kCallPayloadLimit) {
      result = std::unexpected(payload_too_large_message(call.name, bytes));
    } else {
      const CommandArgs args(call.name, call.payload);
      result = row.run(context, args);
    }
  } catch (...) {
    result = std::unexpected(describe_current_exception().description);
  }
  if (result) {
    call.reply->resolve(std::move(*result));
  } else {
    call.reply->reject(std::move(result.error()));
  }
}

// A call handed to a task. Should the run time drop the task unrun (it is shutting down), the
// call is still answered, once.
struct PendingCall {
  explicit PendingCall(InvokeCall c) : call(std::move(c)) {}
  PendingCall(PendingCall&& other) noexcept
      : call(std::move(other.call)), answered(std::exchange(other.answered, true)) {}
  PendingCall& operator=(PendingCall&&) = delete;
  ~PendingCall() {
    if (!answered && call.reply) call.reply->reject("task failed: the run time is shutting down");
  }

  InvokeCall call;
  bool answered = false;
};

}  // namespace

std::string payload_too_large_message(std::string_view command, std::size_t bytes) {
  return fmt::format("the call of command `{}` is too large: {} bytes, at most {}", command, bytes,
                     kCallPayloadLimit);
}

bool handle_invoke(const CommandContext& context, InvokeCall call) {
  return dispatch_command(context, call);
}

bool dispatch_command(const CommandContext& context, InvokeCall& call) {
  const CommandRow* row = find_command(call.name);
  if (!row) return false;
  run_command(*row, context, std::move(call));
  return true;
}

void run_command(const CommandRow& row, const CommandContext& context, InvokeCall call) {
  switch (row.mode) {
    case RunMode::sync:
    case RunMode::sync_then_task:
      run_and_reply(row, context, call);
      break;
    case RunMode::async:
    case RunMode::blocking: {
      auto task = [row, context, pending = PendingCall(std::move(call))]() mutable {
        run_and_reply(row, context, pending.call);
        pending.answered = true;
      };
      // The handle is dropped: the dispatcher never waits for a task.
      if (row.mode == RunMode::async) {
        (void)context.runtime->spawn(std::move(task));
      } else {
        (void)context.runtime->spawn_blocking(std::move(task));
      }
      break;
    }
  }
}

}  // namespace bw
