#include "scan/scan_run.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

#include "category_scan/category_scan.hpp"
#include "platform/shell_bridge.hpp"
#include "policy/protected_paths.hpp"
#include "removal/anchored_path.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "scan/scan_records.hpp"
#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "state/item_listing.hpp"
#include "state/recorded_place.hpp"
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
                                     permit = std::move(permit)]() mutable {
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

// The rescan's checks before anything is measured: excluded folders, a path, protection.
std::expected<void, EngineError> check_rescannable(AppState& state, const CatalogItem& item) {
  const std::vector<std::string> excluded = state.current_settings.lock()->excluded_paths;
  if (auto overlap = check_excluded_overlap({&item, 1}, excluded); !overlap) {
    return std::unexpected(overlap.error());
  }
  if (!item.path) {
    return std::unexpected(
        EngineError::other("This logical item must be rescanned with its category."));
  }
  if (is_protected(*item.path)) {
    return std::unexpected(EngineError::path_denied(path_text(*item.path)));
  }
  return {};
}

constexpr std::string_view kNotFullyRead =
    "This item could not be fully read. Its previous size was kept.";

// A rescan that cannot measure: the item is not the scanned one, or could not be looked at.
std::unexpected<EngineError> place_failure(PlaceMiss miss) {
  if (miss == PlaceMiss::unreadable)
    return std::unexpected(EngineError::other(std::string(kNotFullyRead)));
  return std::unexpected(EngineError::other(std::string(kChangedSinceScan)));
}

// The item's size where its scan found it; none when it is no longer there. An application's
// leftovers item is the sum of its support paths: its bundle is not part of it.
std::expected<std::optional<PathSize>, EngineError> measure_in_place(const CatalogItem& item) {
  if (is_app_leftovers(item)) {
    const auto measured = measure_support_paths(item, kRescanLimit);
    if (!measured) return place_failure(measured.error());
    PathSize total;
    for (const MeasuredSupportPath& support : *measured) {
      total.bytes = sat_add(total.bytes, support.size.bytes);
      total.file_count = sat_add(total.file_count, support.size.file_count);
      total.timed_out = total.timed_out || support.size.timed_out;
      total.permission_denied = total.permission_denied || support.size.permission_denied;
      total.incomplete = total.incomplete || support.size.incomplete;
    }
    return total;
  }
  // Walked by path between two checks of the recorded place, so a folder above swapped for a
  // link is neither measured nor recorded as the item's new place.
  const auto held = [&] { return hold_recorded_place(*item.path, item.place); };
  if (auto before = held(); !before) {
    if (before.error() == PlaceMiss::gone) return std::nullopt;
    return place_failure(before.error());
  }
  const PathSize size = walk_size(*item.path, kRescanLimit);
  if (auto after = held(); !after) {
    if (after.error() == PlaceMiss::gone) return std::nullopt;
    return place_failure(after.error());
  }
  return size;
}

// The item with its new figures; none when it is gone or now empty; or the error that keeps
// its previous size. Its recorded place stays the one its scan took.
std::expected<std::optional<CatalogItem>, EngineError> rescanned_item(const CatalogItem& item) {
  const auto size = measure_in_place(item);
  if (!size) return std::unexpected(size.error());
  if (!*size) return std::nullopt;
  if ((*size)->timed_out) {
    return std::unexpected(
        EngineError::other("This item took too long to rescan. Its previous size was kept."));
  }
  if ((*size)->permission_denied || (*size)->incomplete) {
    return std::unexpected(EngineError::other(std::string(kNotFullyRead)));
  }
  if ((*size)->bytes == 0 && (*size)->file_count == 0) return std::nullopt;
  CatalogItem updated = item;
  updated.bytes = (*size)->bytes;
  updated.file_count = (*size)->file_count;
  // A leftovers item's time is its bundle's, which the rescan does not look into.
  if (!is_app_leftovers(item)) {
    updated.mtime_ms =
        (*size)->newest_mtime ? system_time_to_ms(*(*size)->newest_mtime) : std::nullopt;
  }
  return updated;
}

struct RescanTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::optional<std::uint64_t> newest_mtime_ms;
};

RescanTotals totals_of(const std::vector<CatalogItem>& items) {
  RescanTotals totals;
  for (const CatalogItem& each : items) {
    totals.bytes = sat_add(totals.bytes, each.bytes);
    totals.files = sat_add(totals.files, each.file_count);
  }
  totals.newest_mtime_ms = max_item_mtime(items);
  return totals;
}

// Replaces the item in its category's list, or removes it (`updated` none); a sub-item in the
// preview catalog instead, with "catalog lock" let go meanwhile. The category's totals after.
std::expected<RescanTotals, EngineError> store_rescanned(
    AppState& state, const CatalogItem& item, const std::optional<CatalogItem>& updated) {
  std::optional<NamedLock<Catalog>::Guard> catalog;
  catalog.emplace(state.catalog.lock());
  auto entry = (*catalog)->find(item.category_id);
  if (entry == (*catalog)->end()) return std::unexpected(EngineError::item_not_found(item.id));
  if (const auto at = find_item_position(entry->second, item.id)) {
    if (updated) {
      entry->second[*at] = *updated;
    } else {
      entry->second.erase(entry->second.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    return totals_of(entry->second);
  }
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
  return totals_of(entry->second);
}

nlohmann::ordered_json rescan_reply(const std::optional<CatalogItem>& updated,
                                    const std::string& category_id, const RescanTotals& totals) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["item"] = updated ? catalog_item_json(*updated) : nlohmann::ordered_json(nullptr);
  out["category_id"] = category_id;
  out["category_bytes"] = totals.bytes;
  out["category_file_count"] = totals.files;
  out["category_mtime_ms"] = totals.newest_mtime_ms
                                 ? nlohmann::ordered_json(*totals.newest_mtime_ms)
                                 : nlohmann::ordered_json(nullptr);
  return out;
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

void run_full_scan(const AppContext& context, const std::string& job_id) {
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
  state.jobs->finish_job(job_id, JobOutcome::completed);
}

void run_one_category_scan(const AppContext& context, const std::string& job_id,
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
  auto item = find_stored_item(state, id);
  if (!item) return std::unexpected(std::move(item.error()));
  if (auto checked = check_rescannable(state, *item); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  clear_size_cache();
  auto updated = rescanned_item(*item);
  if (!updated) return std::unexpected(std::move(updated.error()));
  const auto totals = store_rescanned(state, *item, *updated);
  if (!totals) return std::unexpected(totals.error());
  return rescan_reply(*updated, item->category_id, *totals);
}

}  // namespace bw
