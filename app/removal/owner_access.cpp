/*
 * Tests and adjusts owner permissions on folders through descriptors. The fd variants act on a
 * folder that is already open, and the _at variants first open the name below dir with O_NOFOLLOW.
 * Only the running user's own folders are changed; another owner's are only tested.
 */
#include "removal/owner_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "removal/unique_fd.hpp"

namespace bw {

std::expected<void, int> let_owner_write_and_search(int folder_fd, mode_t mode, uid_t owner) {
  constexpr mode_t kWriteSearch = S_IWUSR | S_IXUSR;
  if (owner != ::geteuid() || (mode & kWriteSearch) == kWriteSearch) return {};
  // mode & 07777 keeps the permission, setuid, setgid and sticky bits and adds owner write and
  // search: for example, 0555 becomes 0755.
  if (::fchmod(folder_fd, (mode & 07777) | kWriteSearch) != 0) return std::unexpected(errno);
  return {};
}

bool let_owner_write_and_search_at(int dir, const char* name, ino_t inode) {
  const UniqueFd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The inode check requires that the name still reaches the folder looked at earlier; a folder
  // that already has both permissions returns false, since nothing changes.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_ino != inode) return false;
  constexpr mode_t kWriteSearch = S_IWUSR | S_IXUSR;
  if (st.st_uid != ::geteuid() || (st.st_mode & kWriteSearch) == kWriteSearch) return false;
  return let_owner_write_and_search(fd.get(), st.st_mode, st.st_uid).has_value();
}

bool refuses_emptying(int folder_fd, uid_t owner) {
  // AT_EACCESS tests with the effective ids, and only an EACCES refusal counts, so any other error
  // reads as not refused.
  return owner != ::geteuid() &&
         ::faccessat(folder_fd, "", W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0 &&
         errno == EACCES;
}

bool refuses_emptying_at(int dir, const char* name) {
  // O_PATH opens a folder its reader may not list, as another owner's often is.
  const UniqueFd fd(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  return fd.valid() && ::fstat(fd.get(), &st) == 0 && refuses_emptying(fd.get(), st.st_uid);
}

}  // namespace bw
