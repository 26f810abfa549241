/*
 * Decodes and runs the three clean commands: previewing a selection, starting a clean with a mode
 * and confirm token, and cancelling a job. Each decoder stops at its first missing or ill-typed
 * key and returns that error text.
 */
#include "commands/clean_commands.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "clean/clean_run.hpp"
#include "commands/pass_error.hpp"
#include "commands/replies.hpp"

namespace bw {

std::expected<PreviewCleanArgs, std::string> decode_preview_clean(const CommandArgs& args) {
  auto ids = args.string_list("itemIds");
  if (!ids) return pass_error(ids);
  return PreviewCleanArgs{std::move(*ids)};
}

CommandResult preview_clean_command(const CommandContext& context, PreviewCleanArgs args) {
  return reply_json(preview_clean(*context.state, args.item_ids));
}

std::expected<RunCleanArgs, std::string> decode_run_clean(const CommandArgs& args) {
  auto ids = args.string_list("itemIds");
  if (!ids) return pass_error(ids);
  auto mode = args.string("mode");
  if (!mode) return pass_error(mode);
  auto token = args.string("confirmToken");
  if (!token) return pass_error(token);
  // Only the types are checked here; the mode's value and the token are left to start_clean.
  return RunCleanArgs{std::move(*ids), std::move(*mode), std::move(*token)};
}

CommandResult run_clean_command(const CommandContext& context, RunCleanArgs args) {
  return reply_job_started(start_clean(context.state, context.events, *context.runtime,
                                       args.item_ids, args.mode, args.confirm_token));
}

std::expected<CancelJobArgs, std::string> decode_cancel_job(const CommandArgs& args) {
  auto job_id = args.string("jobId");
  if (!job_id) return pass_error(job_id);
  return CancelJobArgs{std::move(*job_id)};
}

CommandResult cancel_job_command(const CommandContext& context, CancelJobArgs args) {
  auto cancelled = context.state->jobs->request_cancel(args.job_id);
  // A failed cancel becomes an error reply carrying request_cancel's message; otherwise the reply
  // is true.
  if (!cancelled) return reply_ok(std::unexpected(std::move(cancelled.error())));
  return reply_ok(true);
}

}  // namespace bw
