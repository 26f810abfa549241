// open_folder_as_user UID GID PATH: drops to the given user, opens PATH as a folder item of the
// catalog and prints the outcome ("ok N" or the error text) and the preview catalog's size.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "catalog/catalog_item.hpp"
#include "state/item_listing.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  bw::AppState state{bw::Settings{}};
  bw::CatalogItem folder =
      bw::item_for_path("user_caches", argv[3], 1, 1, std::nullopt, true, std::nullopt);
  bw::record_places(folder);
  (*state.catalog.lock())["user_caches"] = {folder};
  const auto page = bw::list_item_children(state, folder.id);
  const std::size_t stored = state.preview_catalog.lock()->items.size();
  if (page) {
    std::printf("ok %zu; %zu stored\n", page->items.size(), stored);
  } else {
    std::printf("%s; %zu stored\n", page.error().message().c_str(), stored);
  }
  return 0;
}
