// trash_scan_as_user UID GID OSASCRIPT: drops to the given user, points osascript at the
// given program and prints the Trash category's availability and items as one JSON object.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "registry/category_registry.hpp"
#include "support/system_programs.hpp"
#include "system_categories/system_categories.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  bw::set_system_program_path(bw::SystemProgram::osascript, argv[3]);
  const bw::CategoryPtr trash = bw::find_category("trash");
  nlohmann::ordered_json out;
  out["available"] = trash->is_available();
  out["items"] = nlohmann::ordered_json::array();
  for (const bw::CatalogItem& item : trash->scan()) {
    out["items"].push_back(bw::catalog_item_json(item));
  }
  std::puts(out.dump().c_str());
  return 0;
}
