// empty_trash_as_user UID GID DU TRASH: drops to the given user, points du at the given program,
// empties the Trash folder TRASH directly and prints the result as its reply carries it.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/system_programs.hpp"
#include "system/trash_emptying.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  bw::set_system_program_path(bw::SystemProgram::du, argv[3]);
  std::puts(bw::serialize_clean_result(bw::empty_trash_directly(argv[4])).c_str());
  return 0;
}
