/*
 * Reports the Trash as at most one item. scan_trash first measures its entries under an overall
 * limit and a per-entry limit. When that finds any bytes or files, it returns a sized item for the
 * folder. Otherwise it asks Finder through osascript for an item count and returns a zero-byte
 * item with that count, the access hint and its own action key. TrashCategory is always available.
 */
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "catalog/scan_helpers.hpp"
#include "catalog/table_category.hpp"
#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/decimal.hpp"
#include "support/home.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"
#include "system_categories/trash_measure.hpp"

namespace bw {
namespace {

constexpr std::string_view kNeedsAccessHint =
    "Trash has items but size needs Full Disk Access (System Settings \u2192 Privacy & "
    "Security).";
constexpr std::string_view kNeedsAccessKey = "trash:needs_fda";

class TrashCategory final : public TableCategory {
 public:
  explicit TrashCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return true; }
  std::vector<CatalogItem> find_items() override { return scan_trash(row()); }
};

}  // namespace

// Finder can count what a process without Full Disk Access cannot list.
std::optional<std::uint64_t> finder_trash_count() {
  ProcessSpec spec{system_program_path(SystemProgram::osascript),
                   {"-e", std::string(kFinderTrashCountScript)}};
  spec.own_group = true;
  const auto output = run_process(spec);
  // A failed start or a non-zero exit gives no count, and scan_trash then returns no items.
  if (!output || !output->status.success()) return std::nullopt;
  return parse_finder_count(output->stdout_text);
}

std::optional<std::uint64_t> parse_finder_count(std::string_view output) {
  const std::string text = lossy_utf8(output);
  // Example: "12\n" trims to "12" and parses to 12; lossy_utf8 first makes the text well-formed,
  // as trim_space requires.
  return parse_unsigned_decimal(trim_space(text));
}

std::vector<CatalogItem> scan_trash(const CategoryRow& row,
                                    std::chrono::nanoseconds measure_limit) {
  const std::filesystem::path trash = home_dir() / ".Trash";
  std::vector<CatalogItem> items;

  if (measurable(trash)) {
    const std::optional<TrashTotals> totals =
        measure_trash_entries(trash, measure_limit, kTrashEntryLimit);
    // Entries left unmeasured still count: the Trash then shows as not measured in full.
    if (totals && totals->cut_short) scan_partial_flag = true;
    // A measure that found nothing, or that could not run, falls through to Finder's count; a
    // cut-short measure that found something still returns here.
    if (totals && (totals->bytes != 0 || totals->files != 0)) {
      items.push_back(item_for_path(row.id, trash, totals->bytes, totals->files, std::nullopt,
                                    false, std::string(row.rebuild_hint)));
      return items;
    }
  }

  const std::optional<std::uint64_t> count = finder_trash_count();
  // A Trash that Finder reports as empty gives no item.
  if (!count || *count == 0) return items;
  CatalogItem item =
      item_for_path(row.id, trash, 0, *count, std::nullopt, false, std::string(kNeedsAccessHint));
  item.display_name = fmt::format("Trash ({} items)", *count);
  item.action_key = std::string(kNeedsAccessKey);
  items.push_back(std::move(item));
  return items;
}

CategoryPtr make_trash_category(const CategoryRow& row) {
  return std::make_unique<TrashCategory>(row);
}

}  // namespace bw
