#pragma once

#include <sys/types.h>

#include <expected>

namespace bw {

// Gives a folder of the running user's own (by the process's effective user id), open as
// `folder_fd`, its owner's write and search permission when it lacks either, as a module
// cache's read-only folders do; `mode` and `owner` are what a look at it just told. Another
// owner's folder is left as it is. The change goes through the descriptor, never by name, so it
// reaches only the folder looked at. The errno of a failed change.
std::expected<void, int> let_owner_write_and_search(int folder_fd, mode_t mode, uid_t owner);

// Opens the folder `name` below `dir` (never through a link) and does the same for it, when it
// is still the object `inode` names. For a folder that must be writable to be moved into
// another folder. False when it was not changed.
bool let_owner_write_and_search_at(int dir, const char* name, ino_t inode);

// True when the folder open as `folder_fd`, owned by `owner`, is another owner's that the running
// user may not write or search: what it holds can be neither removed nor moved out of it.
bool refuses_emptying(int folder_fd, uid_t owner);

// The same for the folder `name` below `dir`, looked at without following a link; false for
// anything that is no such folder.
bool refuses_emptying_at(int dir, const char* name);

}  // namespace bw
