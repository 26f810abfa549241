#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "removal/unique_fd.hpp"

namespace bw {

// A path pinned for acting on it: its parent folder resolved to its real path (every link
// resolved) and opened by descending from the root without following any link, plus the last
// component, which is never resolved. Whatever is done through `parent` and `name` reaches the
// object at `real_path`, even if a folder above is swapped for a link afterwards.
struct AnchoredPath {
  UniqueFd parent;  // O_PATH descriptor of the real parent folder
  std::string name;
  std::filesystem::path real_path;  // the real parent joined with `name`
};

// Pins `path` (made absolute first). Fails with the errno of the failed step; a path that has
// no last component ("/", a name of "." or "..") fails with EINVAL.
std::expected<AnchoredPath, int> anchor_path(const std::filesystem::path& path);

// Opens an absolute path that holds no link, one component at a time from the root, each with
// O_NOFOLLOW; a link met on the way (a folder swapped after the path was resolved) fails with
// ELOOP or ENOTDIR. `flags` are added to O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC for the last
// component; the folders above are opened with O_PATH.
std::expected<UniqueFd, int> open_dir_without_links(const std::filesystem::path& real_dir,
                                                    int flags);

// The operating system's text for an errno value ("Operation not permitted").
std::string os_error_text(int error_number);

}  // namespace bw
