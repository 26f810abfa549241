#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/pass_error.hpp"

namespace bw {

// How a command runs.
enum class RunMode {
  sync,            // decoded and answered inside dispatch_command, on the calling thread
  sync_then_task,  // the same; the body checks, starts its job and spawns the task itself
  async,           // decoding and body run together as a task; the reply comes at its end
  blocking,        // the same, as a job on the blocking pool (system or file-system work)
};

// One row of the command table: the exact name, how it runs, and the decoder and body joined
// by `command_row`.
struct CommandRow {
  std::string_view name;
  RunMode mode;
  CommandResult (*run)(const CommandContext& context, const CommandArgs& args);
};

// Joins a decoder and a body into a row:
//   Decode: std::expected<Args, std::string> (const CommandArgs&)  (the decoding error text)
//   Body:   CommandResult (const CommandContext&, Args)
// Decoding stops at the first failure, and then nothing else runs.
template <auto Decode, auto Body>
constexpr CommandRow command_row(std::string_view name, RunMode mode) {
  return CommandRow{name, mode,
                    [](const CommandContext& context, const CommandArgs& args) -> CommandResult {
                      auto decoded = Decode(args);
                      if (!decoded) return pass_error(decoded);
                      return Body(context, std::move(*decoded));
                    }};
}

// The decoder of a command without arguments: the payload is ignored entirely.
struct NoArgs {};
inline std::expected<NoArgs, std::string> decode_no_args(const CommandArgs&) { return NoArgs{}; }

// Every command the page can call.
std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte; nullptr for any other name.
const CommandRow* find_command(std::string_view name);

}  // namespace bw
