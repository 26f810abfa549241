#include "scan/scan_run.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "category_scan/category_scan.hpp"
#include "package_caches/asked_tools.hpp"
#include "platform/shell_bridge.hpp"
#include "process/child_process.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "scan/scan_records.hpp"
#include "sizing/size_cache.hpp"
#include "state/selection.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The Trash is measured whatever is excluded: no clean of a selection acts on it (Empty Trash
// is its own, explicit action), and with the home folder excluded its card would read empty
// while it holds files.
ExcludedItemTest exclusion_test(std::vector<std::string> excluded) {
  return [excluded = std::move(excluded)](const CatalogItem& item) {
    return item.category_id != kTrashCategoryId && overlaps_excluded(item, excluded);
  };
}

// Runs the category on the blocking pool and waits at most its budget, counted from now, or
// until `stop` (the caller then drops whatever this returns). A permit, when given, is held by
// the blocking job until run_category_scan returns, also when this wait gave up on it.
CategoryScanOutcome scan_within_budget(Runtime& runtime, CategoryPtr category,
                                       const AnnouncedCategory& announced,
                                       std::vector<std::string> excluded,
                                       std::optional<CountingSemaphore::Permit> permit,
                                       std::stop_token stop = {}) {
  const auto deadline = Clock::now() + std::chrono::seconds(category->time_budget_secs());
  auto job = runtime.spawn_blocking([category = std::move(category), excluded = std::move(excluded),
                                     permit = std::move(permit), deadline]() mutable {
    // The tools the scan runs end with its budget, so the job ends then and lets its permit go.
    const ToolDeadlineScope tools_end(deadline);
    CategoryScanOutcome outcome = run_category_scan(std::move(category), exclusion_test(excluded));
    // Where each item is found is part of what the clean acts on; taken while the scan is here.
    for (CatalogItem& item : outcome.items) record_places(item);
    if (permit) permit->release();
    return outcome;
  });
  auto result = job.wait_until(deadline, std::move(stop));
  if (!result) return timed_out_outcome(announced);
  if (!*result) return failed_outcome(announced);
  return std::move(**result);
}

// Outcomes of a full scan's category tasks, in the order they finish. Shared with the tasks, so
// a task that finishes after the run stopped listening still has somewhere to put its result.
class OutcomeQueue {
 public:
  void push(std::optional<CategoryScanOutcome> outcome) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(outcome));
    }
    ready_.notify_one();
  }
  std::optional<CategoryScanOutcome> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    auto outcome = std::move(queue_.front());
    queue_.pop_front();
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<CategoryScanOutcome>> queue_;
};

// Adds the outcome to the totals and the result map and sends its final summary.
void build_category_result(EventEmitter& events, TierTotals& totals, Catalog& results,
                           CategoryScanOutcome outcome) {
  const CategorySummary summary = summarize_outcome(outcome);
  totals.add(outcome.tier, summary.bytes);
  results.insert_or_assign(outcome.id, std::move(outcome.items));
  emit_category_summary(events, summary);
}

Settings settings_copy(AppState& state) { return *state.current_settings.lock(); }

void empty_stores(AppState& state) {
  state.catalog.lock()->clear();
  state.preview_catalog.lock()->clear();
}

}  // namespace

bool tier_switched_on(const Settings& settings, Tier tier) {
  switch (tier) {
    case Tier::safe:
      return settings.scan_safe;
    case Tier::rebuildable:
      return settings.scan_rebuildable;
    case Tier::optional:
      return settings.scan_optional;
    case Tier::dangerous:
      return settings.expert_mode;
  }
  return false;
}

void run_full_scan(const TaskContext& context, const std::string& job_id) {
  AppState& state = *context.state;
  const auto start = Clock::now();
  clear_size_cache();
  empty_stores(state);
  const Settings settings = settings_copy(state);
  const std::vector<std::string> excluded = retain_paths(settings.excluded_paths);

  std::vector<CategoryPtr> kept;
  for (CategoryPtr& category : state.build_categories()) {
    if (tier_switched_on(settings, category->tier())) kept.push_back(std::move(category));
  }
  // Every tool the kept categories may ask is asked now, side by side.
  std::optional<AskedTools> asked_tools(std::in_place, kept);
  const auto permits = CountingSemaphore::create(scan_permit_count());
  const auto outcomes = std::make_shared<OutcomeQueue>();
  std::stop_source stop;
  std::size_t started = 0;
  for (CategoryPtr& category : kept) {
    if (state.jobs->is_cancel_requested()) break;
    AnnouncedCategory announced = announce(*category);
    emit_category_summary(*context.events, scanning_summary(announced));
    // The task: a permit first, then the budget from that moment. It always answers, with no
    // outcome when stopped or when it failed, so the run never waits for it in vain.
    (void)context.runtime->spawn([runtime = context.runtime, category = std::move(category),
                                  announced = std::move(announced), excluded, permits, outcomes,
                                  token = stop.get_token()]() mutable {
      std::optional<CategoryScanOutcome> outcome;
      try {
        if (std::optional<CountingSemaphore::Permit> permit = permits->acquire(token)) {
          outcome = scan_within_budget(*runtime, std::move(category), announced,
                                       std::move(excluded), std::move(permit), token);
        }
      } catch (...) {
        outcome.reset();
      }
      outcomes->push(std::move(outcome));
    });
    ++started;
  }

  TierTotals totals;
  Catalog results;
  for (std::size_t finished = 0; finished < started; ++finished) {
    std::optional<CategoryScanOutcome> outcome = outcomes->pop();
    if (state.jobs->is_cancel_requested()) {
      stop.request_stop();
      break;
    }
    if (!outcome) continue;
    state.catalog.lock()->insert_or_assign(outcome->id, outcome->items);
    build_category_result(*context.events, totals, results, std::move(*outcome));
  }
  *state.catalog.lock() = std::move(results);
  state.preview_catalog.lock()->clear();
  emit_scan_done(*context.events, elapsed_ms(start), totals);
  asked_tools.reset();
  state.jobs->finish_job(job_id, JobOutcome::completed);
}

void run_one_category_scan(const TaskContext& context, const std::string& job_id,
                           CategoryPtr category, std::vector<std::string> excluded) {
  AppState& state = *context.state;
  const auto start = Clock::now();
  clear_size_cache();
  const AnnouncedCategory announced = announce(*category);
  emit_category_summary(*context.events, scanning_summary(announced));
  CategoryScanOutcome outcome = scan_within_budget(*context.runtime, std::move(category), announced,
                                                   std::move(excluded), std::nullopt);
  TierTotals discarded;
  Catalog results;
  const std::string id = outcome.id;
  build_category_result(*context.events, discarded, results, std::move(outcome));
  state.catalog.lock()->insert_or_assign(id, std::move(results[id]));
  state.preview_catalog.lock()->drop_category(id);
  TierTotals totals;
  {
    auto catalog = state.catalog.lock();
    for (const auto& [category_id, items] : *catalog) {
      if (items.empty()) continue;
      std::uint64_t bytes = 0;
      for (const CatalogItem& item : items) bytes = sat_add(bytes, item.bytes);
      totals.add(items.front().tier, bytes);
    }
  }
  emit_scan_done(*context.events, elapsed_ms(start), totals);
  state.jobs->finish_job(job_id, JobOutcome::completed);
}

}  // namespace bw
