/*
 * Builds the CocoaPods and Gradle categories, which measure fixed folders under home by walking
 * them within kToolCacheWalkLimit. Availability only checks that a folder exists. find_items
 * passes each folder through offered_place and measurable, walks the folder it gets back, and
 * makes one item per folder measured.
 */
#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "package_caches/own_cache_categories.hpp"
#include "package_caches/package_caches.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"

namespace bw {
namespace {

std::filesystem::path cocoapods_dir() { return home_dir() / "Library/Caches/CocoaPods"; }
std::filesystem::path gradle_caches_dir() { return home_dir() / ".gradle" / "caches"; }
std::filesystem::path gradle_daemon_dir() { return home_dir() / ".gradle" / "daemon"; }

class PkgCocoapodsCategory final : public TableCategory {
 public:
  explicit PkgCocoapodsCategory(const CategoryRow& row) : TableCategory(row) {}
  // Existence alone makes the category available, so it can be available yet find no items once
  // offered_place or measurable refuses the folder.
  bool is_available() const override { return path_exists(cocoapods_dir()); }
  std::vector<CatalogItem> find_items() override {
    const std::optional<std::filesystem::path> real =
        offered_place(cocoapods_dir(), PlaceKind::folder);
    if (!real || !measurable(*real)) return {};
    const std::filesystem::path& folder = *real;
    const PathSize size = walk_size(folder, kToolCacheWalkLimit);
    // CocoaPods leaves it to found_bytes whether the walk counts. Gradle below skips only a walk
    // with zero bytes and zero files.
    if (!found_bytes(size)) return {};
    return {measured_item(id(), tier(), folder, size, rebuild_hint())};
  }
};

class GradleCategory final : public TableCategory {
 public:
  explicit GradleCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override {
    return path_exists(gradle_caches_dir()) || path_exists(gradle_daemon_dir());
  }
  std::vector<CatalogItem> find_items() override {
    std::vector<CatalogItem> items;
    // The caches folder comes before the daemon folder, so items keep that order. A folder refused
    // by the checks is skipped without affecting the other.
    for (const std::filesystem::path& place : {gradle_caches_dir(), gradle_daemon_dir()}) {
      const std::optional<std::filesystem::path> real = offered_place(place, PlaceKind::folder);
      if (!real || !measurable(*real)) continue;
      const std::filesystem::path& folder = *real;
      const PathSize size = walk_size(folder, kToolCacheWalkLimit);
      if (size.bytes == 0 && size.file_count == 0) continue;
      items.push_back(measured_item(id(), tier(), folder, size, rebuild_hint()));
    }
    return items;
  }
};

}  // namespace

CategoryPtr make_gradle_category(const CategoryRow& row) {
  return std::make_unique<GradleCategory>(row);
}
CategoryPtr make_pkg_cocoapods_category(const CategoryRow& row) {
  return std::make_unique<PkgCocoapodsCategory>(row);
}

}  // namespace bw
