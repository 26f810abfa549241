#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "catalog/cleanup_category.hpp"
#include "category_scan/category_scan.hpp"
#include "platform/shell_bridge.hpp"

namespace bw {

enum class CategoryStatus {
  pending,
  scanning,
  ready,
  partial,
  unavailable,
  error,
  permission_denied
};

std::string_view category_status_word(CategoryStatus status);

// The payload of "scan:category".
struct CategorySummary {
  std::string category_id;
  std::string display_name;
  Tier tier = Tier::safe;
  std::uint64_t bytes = 0;
  std::uint64_t file_count = 0;
  std::optional<std::uint64_t> mtime_ms;
  CategoryStatus status = CategoryStatus::scanning;
  bool selected_by_default = false;
  std::optional<std::string> rebuild_hint;
  bool measure_only = false;
  bool permission_error = false;
};

// Bytes found per tier; additions saturate.
struct TierTotals {
  std::uint64_t safe = 0;
  std::uint64_t rebuildable = 0;
  std::uint64_t optional = 0;
  std::uint64_t dangerous = 0;

  void add(Tier tier, std::uint64_t bytes);
};

inline constexpr std::string_view kScanCategoryEvent = "scan:category";
inline constexpr std::string_view kScanDoneEvent = "scan:done";

inline constexpr std::string_view kPartialScanNote =
    "Partial scan \u2014 largest / first items shown within the time budget.";
inline constexpr std::string_view kDockerDaemonNote = "Docker daemon is not running.";
inline constexpr std::string_view kTrashLockedNote =
    "Trash is locked \u2014 grant Full Disk Access to measure size.";

// What a category says of itself before its scan, in the order a scan asks it.
struct AnnouncedCategory {
  std::string id;
  std::string display_name;
  Tier tier = Tier::safe;
  bool measure_only = false;
  bool selected_by_default = false;
  std::optional<std::string> rebuild_hint;
};

AnnouncedCategory announce(const CleanupCategory& category);

// The "scanning" summary of an announced category: no bytes, no files, no time.
CategorySummary scanning_summary(const AnnouncedCategory& category);

// An outcome with the announced figures and no items: a scan that failed (unavailable) or
// that ran past its time budget (partial, so its status is "error").
CategoryScanOutcome failed_outcome(const AnnouncedCategory& category);
CategoryScanOutcome timed_out_outcome(const AnnouncedCategory& category);

// The final summary of an outcome: totals, the status table and the two notes.
CategorySummary summarize_outcome(const CategoryScanOutcome& outcome);

nlohmann::ordered_json category_summary_json(const CategorySummary& summary);
nlohmann::ordered_json tier_totals_json(const TierTotals& totals);

void emit_category_summary(EventEmitter& emitter, const CategorySummary& summary);
void emit_scan_done(EventEmitter& emitter, std::uint64_t duration_ms, const TierTotals& totals);

}  // namespace bw
