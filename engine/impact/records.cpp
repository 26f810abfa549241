/*
 * Helpers for the records. Category totals are gathered in a map with one slot per id, then moved
 * out into a list that can be ordered by freed bytes. Statistics are narrowed to their lifetime
 * totals, and entry lists are cut to a leading count.
 */
#include "impact/records.hpp"

#include <algorithm>
#include <iterator>

namespace bw {

HistoryCategory& stats_category_slot(CategoryTotals& totals, std::string_view category_id,
                                     std::string_view display_name) {
  const auto found = totals.find(std::string(category_id));
  if (found != totals.end()) return found->second;
  // A new slot starts at 0 bytes with the given name, while an existing slot keeps its name and
  // bytes as they are.
  HistoryCategory fresh{std::string(category_id), std::string(display_name), 0};
  return totals.emplace(std::string(category_id), std::move(fresh)).first->second;
}

LifetimeTotals lifetime_totals(const StatsFile& stats) {
  return LifetimeTotals{stats.lifetime_freed_bytes, stats.lifetime_cleans, stats.first_clean_at,
                        stats.last_clean_at};
}

std::vector<HistoryCategory> collect_category_breakdown(CategoryTotals&& totals) {
  std::vector<HistoryCategory> list;
  list.reserve(totals.size());
  for (auto& [id, category] : totals) list.push_back(std::move(category));
  // Leaves the map empty rather than holding moved-from values.
  totals.clear();
  return list;
}

std::vector<HistoryCategory> sort_categories_by_freed(std::vector<HistoryCategory> categories) {
  // Stable, so equal totals keep their input order: [a:5, b:9, c:5] becomes [b:9, a:5, c:5].
  std::stable_sort(categories.begin(), categories.end(),
                   [](const HistoryCategory& a, const HistoryCategory& b) {
                     return a.freed_bytes > b.freed_bytes;
                   });
  return categories;
}

std::vector<HistoryEntry> take_history_entries(std::vector<HistoryEntry> entries,
                                               std::size_t count) {
  // A count at or above the size keeps every entry, and a count of 0 leaves none.
  if (entries.size() > count)
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end());
  return entries;
}

}  // namespace bw
