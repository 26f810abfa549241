#pragma once

#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace bw {

// submit_feedback: sends the user's message to the feedback service.
struct SubmitFeedbackArgs {
  std::string kind;
  std::string email;
  std::string message;
};
std::expected<SubmitFeedbackArgs, std::string> decode_submit_feedback(const CommandArgs& args);
CommandResult submit_feedback_command(const CommandContext& context, SubmitFeedbackArgs args);

}  // namespace bw
