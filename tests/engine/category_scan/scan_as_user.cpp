// scan_as_user UID GID CATEGORY...: drops to the given user and prints, for each category run as
// a scan job runs it, the paths of its items and its notes as one JSON object per line.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "category_scan/category_scan.hpp"
#include "registry/category_registry.hpp"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  for (int i = 3; i < argc; ++i) {
    const bw::CategoryScanOutcome outcome = bw::run_category_scan(bw::find_category(argv[i]));
    nlohmann::ordered_json out;
    out["items"] = nlohmann::ordered_json::array();
    for (const bw::CatalogItem& item : outcome.items) out["items"].push_back(item.path->native());
    out["notes"] = outcome.notes;
    std::puts(out.dump().c_str());
  }
  return 0;
}
