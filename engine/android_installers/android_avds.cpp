/*
 * Offers the emulator device folders under ~/.android/avd for removal, except the newest ones that
 * the settings say to keep. find_items resolves the avd folder through offered_place and lists its
 * .avd subfolders that are not protected. Each one is sized with a 15-second du limit, and the
 * list is sorted by modification time. Every device past the kept count whose size has bytes found
 * becomes a catalog item.
 */
#include <algorithm>
#include <chrono>
#include <cstddef>

#include "android_installers/android_installers.hpp"
#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "policy/protected_paths.hpp"
#include "settings/global_settings.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"

namespace bw {
namespace {

constexpr auto kDuLimit = std::chrono::seconds(15);

std::filesystem::path avd_folder() { return home_dir() / ".android/avd"; }

struct AvdEntry {
  std::filesystem::path path;
  FileTime modified;
  PathSize size;
};

class AndroidExtraAvdsCategory final : public TableCategory {
 public:
  explicit AndroidExtraAvdsCategory(const CategoryRow& row) : TableCategory(row) {}

  bool is_available() const override { return is_folder(avd_folder()); }

  std::vector<CatalogItem> find_items() override {
    const std::optional<std::filesystem::path> real =
        offered_place(avd_folder(), PlaceKind::folder);
    if (!real || is_protected(*real)) return {};
    const std::filesystem::path& folder = *real;
    const std::uint64_t keep = settings_snapshot().keep_android_avds;
    const auto entries = list_folder(folder);
    if (!entries) return {};

    std::vector<AvdEntry> avds;
    for (const auto& path : *entries) {
      if (path.extension() != ".avd" || !is_folder(path) || is_protected(path)) continue;
      // An unreadable time becomes FileTime{}, so the device is still listed and sorted instead of
      // skipped.
      avds.push_back({path, modified_time(path).value_or(FileTime{}),
                      removable_du_size(path, kDuLimit, process_policy())});
    }
    // Newest first; devices modified at the same moment keep their listing order.
    std::stable_sort(avds.begin(), avds.end(),
                     [](const AvdEntry& a, const AvdEntry& b) { return a.modified > b.modified; });

    // The newest `keep` devices stay, whatever their size (an empty one still takes a place).
    std::vector<CatalogItem> items;
    for (std::size_t i = 0; i < avds.size(); ++i) {
      // For example, with keep = 2 and four devices, indices 0 and 1 stay, and 2 and 3 are offered
      // only if found_bytes holds for their size. A keep of 0 offers them all.
      if (i < keep || !found_bytes(avds[i].size)) continue;
      items.push_back(build_catalog_item(id(), row().tier, avds[i].path, avds[i].size.bytes,
                                         avds[i].size.file_count, avds[i].modified,
                                         std::string(row().rebuild_hint)));
      // build_catalog_item is given no linked bytes, so they are set on the item afterwards.
      items.back().linked_bytes = avds[i].size.linked_bytes;
    }
    return items;
  }
};

}  // namespace

CategoryPtr make_android_extra_avds_category(const CategoryRow& row) {
  return std::make_unique<AndroidExtraAvdsCategory>(row);
}

}  // namespace bw
