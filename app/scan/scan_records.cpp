/*
 * Builds category scan rows and the JSON events that carry them. A category is announced from its
 * CleanupCategory and shown as scanning. Later it gets a summary from its outcome's items, or an
 * empty outcome if it failed or timed out. summarize_outcome picks the row's status and hint text.
 * The emit functions send each row, and at the end the totals by tier, as compact JSON.
 */
#include "scan/scan_records.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/saturating.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// No indentation. Invalid UTF-8 is replaced instead of throwing, so a bad byte in a name cannot
// stop an event.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The notes a row has room for; the rest are counted.
constexpr std::size_t kNotesShown = 3;

// The scan's notes after `lead` (when given), the first few in full.
std::string notes_text(std::optional<std::string_view> lead,
                       const std::vector<std::string>& notes) {
  std::string text = lead ? std::string(*lead) : std::string();
  // For example, lead "X" and five notes a to e give "X a b c … and 2 more."
  const std::size_t shown = std::min(notes.size(), kNotesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    // A space goes only between parts, so with no lead the text starts with the first note.
    if (!text.empty()) text += ' ';
    text += notes[i];
  }
  if (notes.size() > shown)
    text += " \u2026 and " + std::to_string(notes.size() - shown) + " more.";
  return text;
}

// Copies the announced fields into an outcome with no items. The available and partial flags
// decide the status summarize_outcome later gives it.
CategoryScanOutcome empty_outcome(const AnnouncedCategory& category, bool available, bool partial) {
  CategoryScanOutcome out;
  out.id = category.id;
  out.display_name = category.display_name;
  out.rebuild_hint = category.rebuild_hint;
  out.measure_only = category.measure_only;
  out.selected_by_default = category.selected_by_default;
  out.tier = category.tier;
  out.available = available;
  out.partial = partial;
  return out;
}

}  // namespace

std::string_view category_status_word(CategoryStatus status) {
  switch (status) {
    case CategoryStatus::pending:
      return "pending";
    case CategoryStatus::scanning:
      return "scanning";
    case CategoryStatus::ready:
      return "ready";
    case CategoryStatus::partial:
      return "partial";
    case CategoryStatus::unavailable:
      return "unavailable";
    case CategoryStatus::error:
      return "error";
    case CategoryStatus::permission_denied:
      return "permission_denied";
  }
  // Reached only for a value outside the listed enumerators, which then reads as "error".
  return "error";
}

void TierTotals::add(Tier tier, std::uint64_t bytes) {
  // Any tier other than the first three adds to dangerous.
  std::uint64_t& slot = tier == Tier::safe          ? safe
                        : tier == Tier::rebuildable ? rebuildable
                        : tier == Tier::optional    ? optional
                                                    : dangerous;
  slot = sat_add(slot, bytes);
}

AnnouncedCategory announce(const CleanupCategory& category) {
  AnnouncedCategory out;
  out.id = category.id();
  out.display_name = category.display_name();
  out.tier = category.tier();
  out.measure_only = category.measure_only();
  out.selected_by_default = category.selected_by_default();
  out.rebuild_hint = category.rebuild_hint();
  return out;
}

CategorySummary scanning_summary(const AnnouncedCategory& category) {
  CategorySummary out;
  out.category_id = category.id;
  out.display_name = category.display_name;
  out.tier = category.tier;
  out.status = CategoryStatus::scanning;
  out.selected_by_default = category.selected_by_default;
  out.rebuild_hint = category.rebuild_hint;
  out.measure_only = category.measure_only;
  return out;
}

CategoryScanOutcome failed_outcome(const AnnouncedCategory& category) {
  // Neither available nor partial, so summarize_outcome reports it as unavailable.
  return empty_outcome(category, false, false);
}

CategoryScanOutcome timed_out_outcome(const AnnouncedCategory& category) {
  // Partial but with no items, so summarize_outcome reports it as error, not partial.
  return empty_outcome(category, true, true);
}

CategorySummary summarize_outcome(const CategoryScanOutcome& outcome) {
  CategorySummary out;
  out.category_id = outcome.id;
  out.display_name = outcome.display_name;
  out.tier = outcome.tier;
  out.selected_by_default = outcome.selected_by_default;
  out.measure_only = outcome.measure_only;
  for (const CatalogItem& item : outcome.items) {
    out.bytes = sat_add(out.bytes, item.bytes);
    out.file_count = sat_add(out.file_count, item.file_count);
    // Ends as the newest item time, and stays empty when no item has one.
    if (item.mtime_ms) out.mtime_ms = std::max(out.mtime_ms.value_or(0), *item.mtime_ms);
  }
  const bool has_items = !outcome.items.empty();
  out.rebuild_hint = outcome.rebuild_hint;
  // A partial outcome with items reads as partial and shows kPartialScanNote. A partial outcome
  // without items reads as error and keeps the category's hint. Any other outcome is ready or
  // unavailable according to whether it was available.
  if (outcome.partial && has_items) {
    out.status = CategoryStatus::partial;
    out.rebuild_hint = std::string(kPartialScanNote);
  } else if (outcome.partial) {
    out.status = CategoryStatus::error;
  } else {
    out.status = outcome.available ? CategoryStatus::ready : CategoryStatus::unavailable;
  }
  // What the scan found and did not offer, or offers only in part, is told in place of the hint,
  // so that a row without items never reads as if nothing were there.
  if (!outcome.notes.empty()) {
    // kPartialScanNote stays in front of the notes only on a partial row.
    out.rebuild_hint = notes_text(
        out.status == CategoryStatus::partial ? std::optional(kPartialScanNote) : std::nullopt,
        outcome.notes);
  }
  // This runs after the notes, so a matching special item's note replaces both the hint and any
  // notes text. Only the trash case also marks a permission error.
  for (const CatalogItem& item : outcome.items) {
    if (outcome.id == "docker_unused" && item.id == "docker:daemon_down") {
      out.rebuild_hint = std::string(kDockerDaemonNote);
    }
    if (outcome.id == "trash" && item.action_key == "trash:needs_fda") {
      out.rebuild_hint = std::string(kTrashLockedNote);
      out.permission_error = true;
    }
  }
  return out;
}

Json category_summary_json(const CategorySummary& summary) {
  Json out = Json::object();
  out["category_id"] = summary.category_id;
  out["display_name"] = summary.display_name;
  out["tier"] = tier_word(summary.tier);
  out["bytes"] = summary.bytes;
  out["file_count"] = summary.file_count;
  // Missing values go out as JSON null, so every key is always present.
  out["mtime_ms"] = summary.mtime_ms ? Json(*summary.mtime_ms) : Json(nullptr);
  out["status"] = category_status_word(summary.status);
  out["selected_by_default"] = summary.selected_by_default;
  out["rebuild_hint"] = optional_json(summary.rebuild_hint);
  out["measure_only"] = summary.measure_only;
  out["permission_error"] = summary.permission_error;
  return out;
}

Json tier_totals_json(const TierTotals& totals) {
  Json out = Json::object();
  out["safe"] = totals.safe;
  out["rebuildable"] = totals.rebuildable;
  out["optional"] = totals.optional;
  out["dangerous"] = totals.dangerous;
  return out;
}

void emit_category_summary(EventEmitter& emitter, const CategorySummary& summary) {
  // Each row is sent as its own event, in the same compact form as the done event.
  emitter.emit(kScanCategoryEvent, compact(category_summary_json(summary)));
}

void emit_scan_done(EventEmitter& emitter, std::uint64_t duration_ms, const TierTotals& totals) {
  Json out = Json::object();
  // The done event carries the duration and the per-tier byte totals, one key for each of the four
  // tiers.
  out["duration_ms"] = duration_ms;
  out["totals_by_tier"] = tier_totals_json(totals);
  emitter.emit(kScanDoneEvent, compact(out));
}

}  // namespace bw
