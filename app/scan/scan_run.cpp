#include "scan/scan_run.hpp"

#include <sys/stat.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

#include "category_scan/category_scan.hpp"
#include "package_caches/asked_tools.hpp"
#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "runtime/semaphore.hpp"
#include "scan/scan_records.hpp"
#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "state/selection.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kRescanLimit{45};

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

ExcludedItemTest exclusion_test(std::vector<std::string> excluded) {
  return [excluded = std::move(excluded)](const CatalogItem& item) {
    return overlaps_excluded(item, excluded);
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

void run_full_scan(const CommandContext& context, const std::string& job_id) {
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

void run_one_category_scan(const CommandContext& context, const std::string& job_id,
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
  std::erase_if(*state.preview_catalog.lock(),
                [&](const auto& entry) { return entry.second.category_id == id; });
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

std::expected<nlohmann::ordered_json, EngineError> rescan_item_blocking(AppState& state,
                                                                        const std::string& id) {
  std::optional<CatalogItem> found;
  {
    auto catalog = state.catalog.lock();
    for (const auto& [category_id, items] : *catalog) {
      if (auto at = find_item_position(items, id)) {
        found = items[*at];
        break;
      }
    }
  }
  if (!found) {
    auto preview = state.preview_catalog.lock();
    if (auto at = preview->find(id); at != preview->end()) found = at->second;
  }
  if (!found) return std::unexpected(EngineError::item_not_found(id));
  const CatalogItem item = std::move(*found);

  const std::vector<std::string> excluded = state.current_settings.lock()->excluded_paths;
  if (auto overlap = check_excluded_overlap({&item, 1}, excluded); !overlap) {
    return std::unexpected(overlap.error());
  }
  if (!item.path) {
    return std::unexpected(
        EngineError::other("This logical item must be rescanned with its category."));
  }
  if (is_protected(*item.path))
    return std::unexpected(EngineError::path_denied(path_text(*item.path)));
  clear_size_cache();

  std::optional<CatalogItem> updated;
  struct stat st {};
  if (::stat(item.path->c_str(), &st) == 0) {
    const PathSize size = walk_size(*item.path, kRescanLimit);
    if (size.timed_out) {
      return std::unexpected(
          EngineError::other("This item took too long to rescan. Its previous size was kept."));
    }
    if (size.permission_denied || size.incomplete) {
      return std::unexpected(
          EngineError::other("This item could not be fully read. Its previous size was kept."));
    }
    if (size.bytes != 0 || size.file_count != 0) {
      updated = item;
      updated->bytes = size.bytes;
      updated->file_count = size.file_count;
      updated->mtime_ms = size.newest_mtime ? system_time_to_ms(*size.newest_mtime) : std::nullopt;
      record_places(*updated);
    }
  }

  const auto store_in_catalog = [&](std::vector<CatalogItem>& items) -> bool {
    const auto at = find_item_position(items, item.id);
    if (!at) return false;
    if (updated) {
      items[*at] = *updated;
    } else {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    return true;
  };
  std::optional<NamedLock<Catalog>::Guard> catalog;
  catalog.emplace(state.catalog.lock());
  auto entry = (*catalog)->find(item.category_id);
  if (entry == (*catalog)->end()) return std::unexpected(EngineError::item_not_found(item.id));
  if (!store_in_catalog(entry->second)) {
    // A sub-item: its own store is updated, with "catalog lock" let go meanwhile.
    catalog.reset();
    {
      auto preview = state.preview_catalog.lock();
      if (updated) {
        preview->insert_or_assign(item.id, *updated);
      } else {
        preview->erase(item.id);
      }
    }
    catalog.emplace(state.catalog.lock());
    entry = (*catalog)->find(item.category_id);
    if (entry == (*catalog)->end()) return std::unexpected(EngineError::item_not_found(item.id));
  }
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  for (const CatalogItem& each : entry->second) {
    bytes = sat_add(bytes, each.bytes);
    files = sat_add(files, each.file_count);
  }
  const auto newest = max_item_mtime(entry->second);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["item"] = updated ? catalog_item_json(*updated) : nlohmann::ordered_json(nullptr);
  out["category_id"] = item.category_id;
  out["category_bytes"] = bytes;
  out["category_file_count"] = files;
  out["category_mtime_ms"] =
      newest ? nlohmann::ordered_json(*newest) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace bw
