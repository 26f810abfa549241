#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace bw {

// preview_clean: totals, breakdown, warnings and a confirm token for a selection.
struct PreviewCleanArgs {
  std::vector<std::string> item_ids;
};
std::expected<PreviewCleanArgs, std::string> decode_preview_clean(const CommandArgs& args);
CommandResult preview_clean_command(const CommandContext& context, PreviewCleanArgs args);

// run_clean: checks the request again and starts the clean task.
struct RunCleanArgs {
  std::vector<std::string> item_ids;
  std::string mode;
  std::string confirm_token;
};
std::expected<RunCleanArgs, std::string> decode_run_clean(const CommandArgs& args);
CommandResult run_clean_command(const CommandContext& context, RunCleanArgs args);

// cancel_job: raises the cancel flag of the running job.
struct CancelJobArgs {
  std::string job_id;
};
std::expected<CancelJobArgs, std::string> decode_cancel_job(const CommandArgs& args);
CommandResult cancel_job_command(const CommandContext& context, CancelJobArgs args);

}  // namespace bw
