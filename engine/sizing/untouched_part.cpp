/*
 * Tells whether a folder belongs to another owner and cannot be emptied, and keeps a per-thread
 * list of walked folders with what each walk left untouched.
 */
#include "sizing/untouched_part.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace bw {
namespace {

thread_local std::vector<WalkedFolder> walked_folders;

}  // namespace

bool is_foreign_folder(const EntryStat& st, uid_t self) {
  if (!st.is_dir() || st.owner == self) return false;
  // Removing entries needs both write and search permission; for example, mode 0757 qualifies
  // through others, 0755 does not.
  const bool by_others = (st.mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
  const bool by_group =
      st.group == ::getegid() && (st.mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
  return !by_others && !by_group;
}

void remember_walked_folder(WalkedFolder walked) {
  // One record per folder: a newer walk replaces the older one.
  std::erase_if(walked_folders,
                [&](const WalkedFolder& known) { return known.folder == walked.folder; });
  walked_folders.push_back(std::move(walked));
}

// The pointer is good only until the next remember or forget on this thread, since either may move
// the records.
const WalkedFolder* walked_folder(const std::filesystem::path& folder) {
  const auto it = std::find_if(walked_folders.begin(), walked_folders.end(),
                               [&](const WalkedFolder& known) { return known.folder == folder; });
  return it == walked_folders.end() ? nullptr : &*it;
}

void forget_walked_folders() { walked_folders.clear(); }

}  // namespace bw
