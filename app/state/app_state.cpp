/*
 * Empties or prunes the preview catalog and builds AppState, where the one-argument constructor
 * supplies the real category builder and the UTC clock as its sources.
 */
#include "state/app_state.hpp"

#include <utility>

#include "registry/category_registry.hpp"
#include "time/utc_time.hpp"

namespace bw {

void PreviewCatalog::clear() {
  items.clear();
  listings.clear();
}

void PreviewCatalog::drop_category(std::string_view category_id) {
  std::erase_if(items, [&](const auto& entry) { return entry.second.category_id == category_id; });
  // Listings are keyed by the opened item's id, so their category is read from the parent item
  // stored with them.
  std::erase_if(listings,
                [&](const auto& entry) { return entry.second->parent.category_id == category_id; });
}

AppState::AppState(Settings settings)
    : AppState(std::move(settings), Sources{build_category_registry, utc_now}) {}

AppState::AppState(Settings settings, Sources sources)
    : build_categories(std::move(sources.categories)),
      jobs(std::make_shared<JobRegistry>()),
      confirm_store(std::move(sources.clock)),
      current_settings(kSettingsLock, std::move(settings)) {}

CategoryPtr AppState::find_category(std::string_view id) const {
  // Each lookup runs the category source again, so it searches a fresh build rather than any
  // cached categories.
  return find_category_in(build_categories(), id);
}

}  // namespace bw
