#include <algorithm>
#include <array>
#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "support/home.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

// Cache folders that other categories list and clean themselves; byte-exact names.
constexpr std::array<std::string_view, 8> kCachesOwnedElsewhere = {
    "pip", "Homebrew", "uv", "Yarn", "deno", "composer", "go-build", "org.swift.swiftpm",
};

std::filesystem::path logs_dir() { return home_dir() / "Library/Logs"; }
std::filesystem::path caches_dir() { return home_dir() / "Library/Caches"; }

// The children of the folder, listed in its real place when the trust check accepts that.
ChildItems children_of(std::string_view category_id, const std::filesystem::path& folder,
                       std::optional<std::string> rebuild_hint) {
  const std::optional<std::filesystem::path> real = offered_place(folder, PlaceKind::folder);
  if (!real) return {};
  return scan_children_sized(category_id, *real, std::move(rebuild_hint));
}

bool owned_elsewhere(const CatalogItem& item) {
  if (!item.path) return false;
  // The names are ASCII, so comparing the raw bytes is the same as comparing the UTF-8 text,
  // and a name that is not UTF-8 can never match.
  const std::filesystem::path name = item.path->filename();
  return std::find(kCachesOwnedElsewhere.begin(), kCachesOwnedElsewhere.end(), name.native()) !=
         kCachesOwnedElsewhere.end();
}

class UserLogsCategory final : public TableCategory {
 public:
  explicit UserLogsCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return is_folder(logs_dir()); }
  std::vector<CatalogItem> find_items() override {
    return children_of(id(), logs_dir(), rebuild_hint()).items;
  }
};

class UserCachesCategory final : public TableCategory {
 public:
  explicit UserCachesCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return is_folder(caches_dir()); }
  // The children of ~/Library/Caches, less the folders other categories own.
  std::vector<CatalogItem> find_items() override {
    std::vector<CatalogItem> items = children_of(id(), caches_dir(), rebuild_hint()).items;
    std::erase_if(items, owned_elsewhere);
    return items;
  }
};

}  // namespace

CategoryPtr make_user_caches_category(const CategoryRow& row) {
  return std::make_unique<UserCachesCategory>(row);
}
CategoryPtr make_user_logs_category(const CategoryRow& row) {
  return std::make_unique<UserLogsCategory>(row);
}

}  // namespace bw
