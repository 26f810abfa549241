// rescan_as_user UID GID PATH: drops to the given user (when UID is not "-"), rescans PATH as a
// catalog item of 1 byte and prints the outcome: "ok BYTES", or the error text and the size the
// catalog kept.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog/catalog_item.hpp"
#include "scan/item_rescan.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (std::string_view(argv[1]) != "-") {
    const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
    const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  }
  bw::AppState state{bw::Settings{}};
  bw::CatalogItem item =
      bw::item_for_path("user_caches", argv[3], 1, 1, std::nullopt, true, std::nullopt);
  bw::record_places(item);
  (*state.catalog.lock())["user_caches"] = {item};
  const auto rescan = bw::rescan_item_blocking(state, item.id);
  if (rescan) {
    std::printf("ok %s\n", (*rescan)["item"]["bytes"].dump().c_str());
  } else {
    std::printf(
        "%s; kept %llu\n", rescan.error().message().c_str(),
        static_cast<unsigned long long>(state.catalog.lock()->at("user_caches").at(0).bytes));
  }
  return 0;
}
