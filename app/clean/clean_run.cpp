/*
 * Previews and runs the clean of a selection of catalog items. Both preview_clean and start_clean
 * go through checked_selection and selection_shares, so the preview's total and the total
 * start_clean checks against the confirm token are summed the same way. The preview issues a token
 * bound to a digest of the sorted ids and that total. start_clean verifies the token, takes a job
 * and spawns run_clean_task on the runtime. The task works through the sorted items with progress
 * and item-done events, records the history, sends the last progress event and "clean:done", then
 * ends the job.
 */
#include "clean/clean_run.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "clean/clean_order.hpp"
#include "clean/clean_records.hpp"
#include "clean/counted_once.hpp"
#include "clean/kept_places_review.hpp"
#include "impact/records.hpp"
#include "impact/stats_file.hpp"
#include "policy/protected_paths.hpp"
#include "runtime/memory_reuse.hpp"
#include "state/selection.hpp"
#include "support/saturating.hpp"
#include "token/selection_digest.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Ids in the items' order; a repeated item gives a repeated id.
std::vector<std::string> selection_ids(const std::vector<CatalogItem>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const CatalogItem& item : items) ids.push_back(item.id);
  return ids;
}

// emplace keeps the first display name when a category id appears twice.
std::unordered_map<std::string, std::string> category_display_names(
    std::vector<CategoryPtr> categories) {
  std::unordered_map<std::string, std::string> names;
  for (const CategoryPtr& category : categories) {
    names.emplace(category->id(), category->display_name());
  }
  return names;
}

// The resolved, clearable items, once checked against the excluded folders.
std::expected<std::vector<CatalogItem>, EngineError> checked_selection(
    AppState& state, const std::vector<std::string>& ids) {
  auto resolved = resolve_selection(state, ids);
  if (!resolved) return std::unexpected(resolved.error());
  std::vector<CatalogItem> items = drop_unclearable_items(std::move(*resolved));
  // The excluded folders are copied out of the current settings, then checked against every item's
  // path.
  const std::vector<std::string> excluded = state.current_settings.lock()->excluded_paths;
  if (auto overlap = check_excluded_overlap(items, excluded); !overlap) {
    return std::unexpected(overlap.error());
  }
  return items;
}

// display_name starts as the category id and is replaced once a built category with that id is
// found.
struct PreviewCategory {
  std::string display_name;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

}  // namespace

std::expected<Json, EngineError> preview_clean(AppState& state,
                                               const std::vector<std::string>& ids) {
  auto items = checked_selection(state, ids);
  if (!items) return std::unexpected(items.error());

  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::vector<std::string> warnings;
  std::unordered_map<std::string, PreviewCategory> breakdown;
  // Shares line up with items by index. A selected folder of 100 bytes and a file of 30 bytes
  // inside it give shares of 100 and 0, so the total is 100, not 130.
  const std::vector<ItemShare> shares = selection_shares(*items);
  for (std::size_t i = 0; i < items->size(); ++i) {
    const CatalogItem& item = (*items)[i];
    bytes = sat_add(bytes, shares[i].bytes);
    files = sat_add(files, shares[i].files);
    auto [entry, inserted] = breakdown.try_emplace(item.category_id);
    if (inserted) entry->second.display_name = item.category_id;
    entry->second.bytes = sat_add(entry->second.bytes, shares[i].bytes);
    entry->second.files = sat_add(entry->second.files, shares[i].files);
    // Rebuild hints are kept once each, by exact text, in the order they first appear.
    if (item.rebuild_hint &&
        std::find(warnings.begin(), warnings.end(), *item.rebuild_hint) == warnings.end()) {
      warnings.push_back(*item.rebuild_hint);
    }
  }
  add_kept_places_warnings(*items, process_policy(), warnings);
  if (auto linked = linked_bytes_warning(shares)) warnings.push_back(std::move(*linked));
  for (const CategoryPtr& category : state.build_categories()) {
    if (auto entry = breakdown.find(std::string(category->id())); entry != breakdown.end()) {
      entry->second.display_name = category->display_name();
    }
  }
  std::vector<std::string> sorted = selection_ids(*items);
  // Sorting makes the digest the same whatever order the ids came in.
  sort_item_ids(sorted);
  const std::string token =
      state.confirm_store.issue_confirm_token(selection_digest(sorted), bytes);

  Json out = Json::object();
  out["bytes"] = bytes;
  out["files"] = files;
  out["warnings"] = warnings;
  out["confirm_token"] = token;
  out["category_breakdown"] = Json::array();
  // The breakdown is an unordered_map, so the rows come in no set order.
  for (const auto& [category_id, entry] : breakdown) {
    Json row = Json::object();
    row["category_id"] = category_id;
    row["display_name"] = entry.display_name;
    row["bytes"] = entry.bytes;
    row["files"] = entry.files;
    out["category_breakdown"].push_back(std::move(row));
  }
  return out;
}

std::expected<std::string, EngineError> start_clean(const std::shared_ptr<AppState>& state,
                                                    const std::shared_ptr<EventEmitter>& emitter,
                                                    Runtime& runtime,
                                                    const std::vector<std::string>& ids,
                                                    const std::string& mode,
                                                    const std::string& confirm_token) {
  // The mode is checked before any selection work; any other string is an unsupported-mode error.
  if (mode != "trash" && mode != "permanent") {
    return std::unexpected(EngineError::unsupported_mode(mode));
  }
  auto items = checked_selection(*state, ids);
  if (!items) return std::unexpected(items.error());
  std::uint64_t requested = 0;
  // Summed just as in the preview, so a selection whose sizes have not changed since its preview
  // gives the total the token was issued for.
  for (const ItemShare& share : selection_shares(*items)) {
    requested = sat_add(requested, share.bytes);
  }
  if (auto verified = state->confirm_store.verify_confirm_token(confirm_token,
                                                                selection_ids(*items), requested);
      !verified) {
    return std::unexpected(verified.error());
  }
  // A job is taken only once the token has passed; if none can start, its error is returned and
  // nothing is spawned.
  auto job_id = state->jobs->start_job(JobKind::clean);
  if (!job_id) return std::unexpected(job_id.error());

  CleanTask task{std::move(*items),
                 requested,
                 state,
                 *job_id,
                 category_display_names(state->build_categories()),
                 mode != "trash",
                 emitter};
  (void)runtime.spawn([task = std::move(task)]() mutable {
    run_clean_task(std::move(task));
    give_back_freed_memory();
  });
  return *job_id;
}

void run_clean_task(CleanTask task) {
  sort_for_clean(task.items);
  std::vector<std::string> item_ids = selection_ids(task.items);
  // total is at least 1 so the division holds with no items. With 4 items the events before each
  // one report 0, 0.25, 0.5 and 0.75, then 1.0 at the end.
  const std::size_t total = task.items.empty() ? 1 : task.items.size();
  const CleanMode mode = task.permanent ? CleanMode::permanent : CleanMode::trash;
  EventEmitter& events = *task.emitter;
  std::uint64_t freed = 0;
  std::uint64_t files_moved = 0;
  std::vector<SkipReason> skipped;
  std::vector<PartlyCleaned> partly_cleaned;
  CategoryTotals by_category;
  MovedBytes moved;

  for (std::size_t i = 0; i < task.items.size(); ++i) {
    const CatalogItem& item = task.items[i];
    // The default outcome is a "cancelled" skip. Once cancellation is asked for, each remaining
    // item is reported with it untouched, so every item still gets its item-done event.
    ItemActionResult outcome = std::unexpected(std::string("cancelled"));
    if (!task.state->jobs->is_cancel_requested()) {
      emit_clean_progress(events,
                          {item.id, static_cast<double>(i) / static_cast<double>(total), freed});
      // The callback lets act_on_item stop a running tool when the clean is cancelled.
      outcome = act_on_item(item, mode, process_policy(),
                            {[&] { return task.state->jobs->is_cancel_requested(); }});
      // Sorting puts deeper paths first, so inner moves are counted first. Moving folder/x (30
      // bytes) and then folder (100 bytes) counts 30 and then 70.
      if (outcome && mode == CleanMode::trash) *outcome = moved.count_move(item, *outcome);
      if (!outcome && outcome.error().partly && mode == CleanMode::trash)
        outcome.error().freed_bytes = moved.count_move(item, outcome.error().freed_bytes);
    }
    // A partly cleaned item counts what went of it, and is told apart from the skipped ones.
    const bool partly = !outcome && outcome.error().partly;
    const std::uint64_t removed = outcome ? *outcome : outcome.error().freed_bytes;
    // A fully done item counts its file_count, and at least one file even when that is 0.
    if (outcome) files_moved = sat_add(files_moved, std::max<std::uint64_t>(item.file_count, 1));
    if (partly) files_moved = sat_add(files_moved, outcome.error().files);
    // Named in the breakdown whenever something of it went, so the clean is counted even when
    // what went took no space.
    if (outcome || partly) {
      freed = sat_add(freed, removed);
      // A category missing from the display names is named by its id.
      const auto name = task.display_names.find(item.category_id);
      HistoryCategory& slot =
          stats_category_slot(by_category, item.category_id,
                              name != task.display_names.end() ? name->second : item.category_id);
      slot.freed_bytes = sat_add(slot.freed_bytes, removed);
    }
    if (partly) {
      partly_cleaned.push_back(
          {item.id, item.path, removed, outcome.error().files, outcome.error().reason});
    } else if (!outcome) {
      skipped.push_back({item.id, item.path, outcome.error().reason});
    }
    emit_item_done(events, item.id, outcome);
  }

  // The result of recording is discarded; the run goes on to its last events either way.
  std::vector<HistoryCategory> breakdown = collect_category_breakdown(std::move(by_category));
  (void)record_finished_clean(std::move(item_ids), task.requested_bytes, freed, skipped,
                              std::move(breakdown), partly_cleaned);
  // An empty item_id marks the last progress event.
  emit_clean_progress(events, {"", 1.0, freed});
  CleanResult result{task.requested_bytes, freed, files_moved,
                     std::move(skipped),   {},    std::move(partly_cleaned)};
  events.emit(kCleanDoneEvent, serialize_clean_result(result));
  // The job ends only after "clean:done" has been sent.
  task.state->jobs->finish_job(task.job_id, JobOutcome::completed);
}

}  // namespace bw
