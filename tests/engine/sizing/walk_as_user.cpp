// walk_as_user UID GID PATH: drops to the given user, walks PATH twice and prints
// "<bytes> <files> <permission_denied> <cached after first walk>".
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const gid_t gid = static_cast<gid_t>(std::atoi(argv[2]));
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[1]));
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
  const std::filesystem::path path = argv[3];
  const bw::PathSize first = bw::walk_size(path, std::chrono::seconds(30));
  const bool cached = bw::cached_dir_size(path).has_value();
  const bw::PathSize second = bw::walk_size(path, std::chrono::seconds(30));
  if (!(first == second)) return 4;
  std::printf("%llu %llu %d %d\n", static_cast<unsigned long long>(first.bytes),
              static_cast<unsigned long long>(first.file_count), first.permission_denied ? 1 : 0,
              cached ? 1 : 0);
  return 0;
}
