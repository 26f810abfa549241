/*
 * Starts the page's scans. scan_disk and scan_category register a scan job, launch the scan as a
 * runtime task, and reply at once with the job id; each task gives freed memory back when it ends.
 * scan_item instead runs its rescan on the blocking pool and waits for it. It then closes its job
 * itself and replies with the rescan's JSON.
 */
#include "commands/scan_commands.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "commands/pass_error.hpp"
#include "commands/replies.hpp"
#include "runtime/memory_reuse.hpp"
#include "scan/item_rescan.hpp"
#include "scan/scan_run.hpp"
#include "state/selection.hpp"

namespace bw {
std::expected<ScanDiskArgs, std::string> decode_scan_disk(const CommandArgs& args) {
  auto volume = args.optional_string("volume");
  if (!volume) return pass_error(volume);
  // The volume is read only so that a malformed value is refused; the result drops it.
  return ScanDiskArgs{};
}

CommandResult scan_disk_command(const CommandContext& context, ScanDiskArgs) {
  auto job_id = context.state->jobs->start_job(JobKind::scan);
  // When start_job fails, nothing is spawned and reply_job_started turns the error into the reply.
  if (job_id) {
    (void)context.runtime->spawn([run = context, id = *job_id] {
      run_full_scan(run, id);
      give_back_freed_memory();
    });
  }
  return reply_job_started(std::move(job_id));
}

std::expected<ScanCategoryArgs, std::string> decode_scan_category(const CommandArgs& args) {
  auto id = args.string("categoryId");
  if (!id) return pass_error(id);
  return ScanCategoryArgs{std::move(*id)};
}

CommandResult scan_category_command(const CommandContext& context, ScanCategoryArgs args) {
  CategoryPtr category = context.state->find_category(args.category_id);
  if (!category) {
    return reply_job_started(
        std::unexpected(EngineError::other("unknown category: " + args.category_id)));
  }
  // The settings are copied while the lock is held. The lock is released at the end of this
  // statement, so neither the checks nor the scan hold it.
  const Settings settings = *context.state->current_settings.lock();
  // A category whose tier is switched off is refused before any job starts.
  if (!tier_switched_on(settings, category->tier())) {
    return reply_job_started(
        std::unexpected(EngineError::other("This category is disabled in Scan scope")));
  }
  std::vector<std::string> excluded = retain_paths(settings.excluded_paths);
  auto job_id = context.state->jobs->start_job(JobKind::scan);
  if (job_id) {
    (void)context.runtime->spawn([run = context, id = *job_id, category = std::move(category),
                                  excluded = std::move(excluded)]() mutable {
      run_one_category_scan(run, id, std::move(category), std::move(excluded));
      give_back_freed_memory();
    });
  }
  return reply_job_started(std::move(job_id));
}

std::expected<ScanItemArgs, std::string> decode_scan_item(const CommandArgs& args) {
  auto id = args.string("itemId");
  if (!id) return pass_error(id);
  return ScanItemArgs{std::move(*id)};
}

CommandResult scan_item_command(const CommandContext& context, ScanItemArgs args) {
  auto job_id = context.state->jobs->start_job(JobKind::scan);
  // A failed job start is answered as an error, and no task runs.
  if (!job_id) return reply_json(std::unexpected(job_id.error()));
  auto job = context.runtime->spawn_blocking(
      [state = context.state, id = args.item_id] { return rescan_item_blocking(*state, id); });
  // This call blocks until the rescan returns. A failure of the task itself arrives as an error
  // carrying a description.
  auto finished = job.wait();
  std::expected<nlohmann::ordered_json, EngineError> result =
      finished ? std::move(*finished)
               : std::unexpected(
                     EngineError::other("Item rescan failed: " + finished.error().description));
  // The job is closed as completed or failed on both outcomes, so it does not stay open after the
  // reply.
  context.state->jobs->finish_job(*job_id, result ? JobOutcome::completed : JobOutcome::failed);
  return reply_json(std::move(result));
}

}  // namespace bw
