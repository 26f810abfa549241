#pragma once

#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace bw {

// cancel_job: raises the cancel flag of the running job.
struct CancelJobArgs {
  std::string job_id;
};
std::expected<CancelJobArgs, std::string> decode_cancel_job(const CommandArgs& args);
CommandResult cancel_job_command(const CommandContext& context, CancelJobArgs args);

}  // namespace bw
