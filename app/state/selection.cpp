/*
 * Turns the ids a page requests into copies of catalog items, and answers questions about items.
 * resolve_selection holds both catalog locks, indexes every catalog item by id, looks up what the
 * index misses in the preview catalog, and only then copies the items in request order,
 * prefetching ahead. The exclusion checks resolve both an item's paths and the excluded folders to
 * real paths and compare them component by component, so a path reached through a link still meets
 * the folder it points into. The other helpers filter, search or derive items from spans the
 * caller passes in.
 */
#include "state/selection.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "catalog/object_place.hpp"
#include "policy/path_lexical.hpp"
#include "state/item_index.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

// The real path of `path` as its component form; the path itself when it cannot be resolved.
std::string resolved_form(const std::string& path) {
  // realpath follows links and "..". When it fails (the path is gone or may not be read), the text
  // as given is compared instead, so a missing path can still match lexically.
  std::string form = path;
  if (!path.empty()) {
    // realpath with a null buffer returns memory from malloc, so it is released with free.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real) form = real.get();
  }
  return component_form(form);
}

// Either direction counts: an item inside an excluded folder, and an excluded folder inside an
// item.
bool contain_one_another(const std::string& a, const std::string& b) {
  return normal_path_within(a, b) || normal_path_within(b, a);
}

// The item's own path comes first, then each non-empty line after the "app_leftovers" prefix. For
// example, the prefix followed by "a\n\nb" gives "a" and "b", and the empty line is skipped.
std::vector<std::string> candidate_paths(const CatalogItem& item) {
  std::vector<std::string> candidates;
  if (item.path) candidates.push_back(item.path->native());
  if (item.action_key && item.action_key->starts_with(kAppLeftoversPrefix)) {
    std::string_view rest = std::string_view(*item.action_key).substr(kAppLeftoversPrefix.size());
    while (!rest.empty()) {
      // find gives npos when no newline is left, so min makes the rest of the text the last line.
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      if (end > 0) candidates.emplace_back(rest.substr(0, end));
      // end + 1 steps over the newline. The clamp lets a last line without a newline empty `rest`
      // and end the loop.
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return candidates;
}

// Copies of items scattered over memory go faster when the items, and then the texts they
// point to, are requested a few copies ahead.
constexpr std::size_t kCopyAhead = 8;

// Requests every 64-byte cache line of the item's struct. It is a hint only and changes no result.
void prefetch_item(const CatalogItem& item) {
  const char* bytes = reinterpret_cast<const char*>(&item);
  for (std::size_t offset = 0; offset < sizeof(CatalogItem); offset += 64) {
    __builtin_prefetch(bytes + offset);
  }
}

// Requests the start of each text buffer the copy will read.
void prefetch_item_texts(const CatalogItem& item) {
  __builtin_prefetch(item.id.data());
  __builtin_prefetch(item.display_name.data());
  if (item.path) __builtin_prefetch(item.path->native().data());
  if (item.rebuild_hint) __builtin_prefetch(item.rebuild_hint->data());
}

// The ids in order, each at its first place only.
std::vector<std::string> first_of_each(std::span<const std::string> ids) {
  // The views point into `ids`, which outlives the set; the strings are copied only into `unique`.
  std::unordered_set<std::string_view> seen;
  seen.reserve(ids.size());
  std::vector<std::string> unique;
  unique.reserve(ids.size());
  for (const std::string& id : ids) {
    if (seen.insert(id).second) unique.push_back(id);
  }
  return unique;
}

}  // namespace

std::expected<std::vector<CatalogItem>, EngineError> resolve_selection(
    AppState& state, std::span<const std::string> requested_ids) {
  const std::vector<std::string> item_ids = first_of_each(requested_ids);
  // The catalog lock is taken first, then the preview lock. Both stay held until return, so
  // neither catalog changes between the lookup and the copy.
  auto catalog = state.catalog.lock();
  auto preview = state.preview_catalog.lock();

  std::size_t item_count = 0;
  for (const auto& [category, items] : *catalog) item_count += items.size();
  ItemIdIndex index(item_count);
  for (const auto& [category, items] : *catalog) index.add_all(items);

  // Every id is found before anything is copied, so a missing one costs no copies.
  std::vector<const CatalogItem*> found = index.find_all(item_ids);
  // A null means the id is not in the main catalog. The first id that is in neither catalog ends
  // the call before any item is copied.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] != nullptr) continue;
    const auto sub = preview->items.find(item_ids[i]);
    if (sub == preview->items.end())
      return std::unexpected(EngineError::item_not_found(item_ids[i]));
    found[i] = &sub->second;
  }

  std::vector<CatalogItem> selection;
  selection.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    // The struct eight items ahead and the texts four items ahead are requested. At i = 0, item
    // 8's struct and item 4's texts are requested, so by the time an item is copied, both its
    // struct and its texts have been asked for.
    if (i + kCopyAhead < found.size()) prefetch_item(*found[i + kCopyAhead]);
    if (i + kCopyAhead / 2 < found.size()) prefetch_item_texts(*found[i + kCopyAhead / 2]);
    selection.push_back(*found[i]);
  }
  return selection;
}

std::optional<std::filesystem::path> item_path_shown_as(AppState& state, std::string_view item_id,
                                                        std::string_view shown_path) {
  // The item is copied out, so each catalog lock is released before paths are listed and compared.
  std::optional<CatalogItem> item;
  {
    // This lock is released at the end of the block, before the preview lock is taken, so the two
    // are never held together here.
    auto catalog = state.catalog.lock();
    for (const auto& [category, items] : *catalog) {
      // The first category in iteration order that lists the id wins.
      const auto found = std::ranges::find(items, item_id, &CatalogItem::id);
      if (found != items.end()) {
        item = *found;
        break;
      }
    }
  }
  if (!item) {
    auto preview = state.preview_catalog.lock();
    if (const auto sub = preview->items.find(std::string(item_id)); sub != preview->items.end()) {
      item = sub->second;
    }
  }
  if (!item) return std::nullopt;
  std::vector<std::filesystem::path> candidates = listed_paths(*item);
  // The item's own path goes first, so it wins over a listed path that has the same shown text.
  if (item->path) candidates.insert(candidates.begin(), *item->path);
  for (std::filesystem::path& candidate : candidates) {
    // The comparison uses the lossy text, so the first candidate in order whose text reads the
    // same is returned.
    if (lossy_utf8(candidate.native()) == shown_path) return std::move(candidate);
  }
  return std::nullopt;
}

std::vector<CatalogItem> drop_unclearable_items(std::vector<CatalogItem> items) {
  // Trash items and the one item with this id are removed, and the order of the rest is kept.
  std::erase_if(items, [](const CatalogItem& item) {
    return item.category_id == kTrashCategoryId || item.id == "docker:daemon_down";
  });
  return items;
}

std::expected<void, EngineError> check_excluded_overlap(std::span<const CatalogItem> items,
                                                        std::span<const std::string> excluded) {
  // Stops at the first item that overlaps; the message does not name which item it was.
  for (const auto& item : items) {
    if (overlaps_excluded(item, excluded)) {
      return std::unexpected(EngineError::other(std::string(kExcludedOverlapMessage)));
    }
  }
  return {};
}

bool overlaps_excluded(const CatalogItem& item, std::span<const std::string> excluded) {
  // With no excluded folders, nothing is resolved and the filesystem is not touched.
  if (excluded.empty()) return false;
  std::vector<std::string> excluded_forms;
  excluded_forms.reserve(excluded.size());
  // Each excluded folder is resolved once per call, not once for each candidate path.
  for (const auto& folder : excluded) excluded_forms.push_back(resolved_form(folder));
  for (const auto& candidate : candidate_paths(item)) {
    const std::string form = resolved_form(candidate);
    for (const auto& folder : excluded_forms) {
      if (contain_one_another(form, folder)) return true;
    }
  }
  return false;
}

std::vector<std::string> retain_paths(std::span<const std::string> texts) {
  std::vector<std::string> kept;
  for (const auto& text : texts) {
    // Blankness is judged on the trimmed lossy text, but the original bytes are what is kept.
    if (!trim_space(lossy_utf8(text)).empty()) kept.push_back(text);
  }
  return kept;
}

std::optional<std::size_t> find_item_position(std::span<const CatalogItem> items,
                                              std::string_view id) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item with the id wins, found by a linear scan.
    if (items[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> max_item_mtime(std::span<const CatalogItem> items) {
  std::optional<std::uint64_t> newest;
  for (const auto& item : items) {
    // Items without an mtime are skipped. For mtimes 5, none and 9, the result is 9. When no item
    // has an mtime, the result is none.
    if (item.mtime_ms && (!newest || *item.mtime_ms > *newest)) newest = item.mtime_ms;
  }
  return newest;
}

std::optional<CatalogItem> child_item_from_entry(std::filesystem::path path, const PathSize& size,
                                                 const CatalogItem& parent) {
  // Both must be zero to drop the entry, so a folder of empty files (0 bytes, 3 files) still
  // becomes a child.
  if (size.bytes == 0 && size.file_count == 0) return std::nullopt;
  CatalogItem child =
      measured_item(parent.category_id, parent.tier, std::move(path), size, parent.rebuild_hint);
  child.selected_by_default = parent.selected_by_default;
  child.logical_kind = LogicalKind::fs_tree;
  // Clearing the action key keeps the child from being taken for an app-leftovers item with listed
  // paths.
  child.action_key.reset();
  return child;
}

}  // namespace bw
