#include "commands/clean_commands.hpp"

#include <utility>

#include "commands/replies.hpp"

namespace bw {

std::expected<CancelJobArgs, std::string> decode_cancel_job(const CommandArgs& args) {
  auto job_id = args.string("jobId");
  if (!job_id) return std::unexpected(std::move(job_id.error()));
  return CancelJobArgs{std::move(*job_id)};
}

CommandResult cancel_job_command(const CommandContext& context, CancelJobArgs args) {
  auto cancelled = context.state->jobs->request_cancel(args.job_id);
  if (!cancelled) return reply_ok(std::unexpected(std::move(cancelled.error())));
  return reply_ok(true);
}

}  // namespace bw
