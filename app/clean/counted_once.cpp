#include "clean/counted_once.hpp"

#include <fmt/format.h>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "policy/path_lexical.hpp"
#include "support/byte_text.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

bool is_support_files(const CatalogItem& item) {
  return item.logical_kind == LogicalKind::fs_tree && item.action_key &&
         item.action_key->starts_with(kAppLeftoversPrefix);
}

// The paths an item's bytes were measured at, in normal form: an application's support paths,
// else its own path. None for a tool item.
std::vector<std::string> roots_of(const CatalogItem& item) {
  std::vector<std::string> roots;
  if (item.logical_kind != LogicalKind::fs_tree) return roots;
  if (is_support_files(item)) {
    for (const std::filesystem::path& path : listed_paths(item)) {
      roots.push_back(normalize_path_text(path.native()));
    }
  } else if (item.path) {
    roots.push_back(normalize_path_text(item.path->native()));
  }
  return roots;
}

// The folders above a path in normal form, nearest first ("/a/b" gives "/a", then "/").
template <typename Visit>
void for_each_ancestor(std::string_view path, Visit visit) {
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (visit(path.substr(0, slash))) return;
  }
  if (path.size() > 1 && path.front() == '/') visit(std::string_view("/"));
}

class Coverage {
 public:
  explicit Coverage(const std::vector<CatalogItem>& items) : items_(items) {
    roots_.reserve(items.size());
    for (const CatalogItem& item : items) roots_.push_back(roots_of(item));
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (const std::string& root : roots_[i]) owners_[root].push_back(i);
    }
  }

  ItemShare share_of(std::size_t i) const {
    const CatalogItem& item = items_[i];
    ItemShare share{item.bytes, item.file_count, item.linked_bytes};
    if (roots_[i].empty()) return share;
    bool all_covered = true;
    for (const std::string& root : roots_[i]) {
      std::optional<std::size_t> same_path;
      if (!covered(i, root, same_path)) {
        all_covered = false;
      } else if (same_path && !is_support_files(items_[*same_path])) {
        share.bytes = sat_sub(share.bytes, items_[*same_path].bytes);
        share.files = sat_sub(share.files, items_[*same_path].file_count);
        share.linked_bytes = sat_sub(share.linked_bytes, items_[*same_path].linked_bytes);
      }
    }
    if (all_covered) return {};
    return share;
  }

 private:
  bool other_item(std::size_t i, std::size_t j) const {
    return j != i && items_[j].id != items_[i].id;
  }

  // Whether another selected item holds `root` of item i: a path above it, or the same path
  // where i yields (a support path yields to a plain item; otherwise the earlier one counts).
  // `same_path` points at the item of the same path that counts it, when that is the case.
  bool covered(std::size_t i, const std::string& root,
               std::optional<std::size_t>& same_path) const {
    if (const auto equal = owners_.find(root); equal != owners_.end()) {
      for (const std::size_t j : equal->second) {
        if (!other_item(i, j)) continue;
        const bool i_support = is_support_files(items_[i]);
        const bool j_support = is_support_files(items_[j]);
        if ((i_support && !j_support) || (i_support == j_support && j < i)) {
          same_path = j;
          return true;
        }
      }
    }
    bool above = false;
    for_each_ancestor(root, [&](std::string_view folder) {
      const auto found = owners_.find(std::string(folder));
      if (found == owners_.end()) return false;
      for (const std::size_t j : found->second) above = above || other_item(i, j);
      return above;
    });
    return above;
  }

  const std::vector<CatalogItem>& items_;
  std::vector<std::vector<std::string>> roots_;
  std::unordered_map<std::string, std::vector<std::size_t>> owners_;
};

}  // namespace

std::vector<ItemShare> selection_shares(const std::vector<CatalogItem>& items) {
  const Coverage coverage(items);
  std::vector<ItemShare> shares;
  shares.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) shares.push_back(coverage.share_of(i));
  return shares;
}

std::optional<std::string> linked_bytes_warning(const std::vector<ItemShare>& shares) {
  std::uint64_t linked = 0;
  for (const ItemShare& share : shares) linked = sat_add(linked, share.linked_bytes);
  if (linked == 0) return std::nullopt;
  return fmt::format(
      "{} of this is hard-linked from elsewhere and is freed only when those copies go",
      byte_text(linked));
}

std::uint64_t MovedBytes::count_move(const CatalogItem& item, std::uint64_t bytes) {
  const std::vector<std::string> roots = roots_of(item);
  for (const std::string& root : roots) {
    if (const auto inside = moved_within_.find(root); inside != moved_within_.end()) {
      bytes = sat_sub(bytes, inside->second);
    }
  }
  // Each folder at or above the moved paths counts the move once.
  std::unordered_set<std::string> folders;
  for (const std::string& root : roots) {
    folders.insert(root);
    for_each_ancestor(root, [&](std::string_view folder) {
      folders.emplace(folder);
      return false;
    });
  }
  for (const std::string& folder : folders) {
    std::uint64_t& total = moved_within_[folder];
    total = sat_add(total, bytes);
  }
  return bytes;
}

}  // namespace bw
