#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/object_place.hpp"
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
  // When set, the entry is acted on only while `name` in `parent` is still this object.
  std::optional<ObjectPlace> recorded;
};

// Why an item whose place differs from the scan's record was left alone.
inline constexpr std::string_view kChangedSinceScan =
    "changed since the scan; a new scan will find it again";

// Why a mount met in an entry, or the entry itself when it is one, was not removed or moved:
// "another file system is mounted at PATH; it was left as it is".
std::string other_file_system_text(const std::filesystem::path& mount_point);

// Pins `path` (made absolute first). Fails with the errno of the failed step; a path that has
// no last component ("/", a name of "." or "..") fails with EINVAL.
std::expected<AnchoredPath, int> anchor_path(const std::filesystem::path& path);

// Checks that the entry's folder is the one `place` names and that its name there is still the
// object recorded; from then on the removal checks it again right before it acts. A difference
// fails with ESTALE.
std::expected<void, int> hold_to_place(AnchoredPath& entry, const ObjectPlace& place);

// True while `name` in the entry's folder is the object recorded with it (always true for an
// entry pinned without a record). `st` is that name's lstat result, or its statx result with
// at least kRecordedObjectMask.
bool still_recorded(const AnchoredPath& entry, const struct stat& st);
bool still_recorded(const AnchoredPath& entry, const struct statx& st);

// Opens an absolute path that holds no link, one component at a time from the root, each with
// O_NOFOLLOW; a link met on the way (a folder swapped after the path was resolved) fails with
// ELOOP or ENOTDIR. `flags` are added to O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC for the last
// component; the folders above are opened with O_PATH.
std::expected<UniqueFd, int> open_dir_without_links(const std::filesystem::path& real_dir,
                                                    int flags);

// The operating system's text for an errno value ("Operation not permitted").
std::string os_error_text(int error_number);

}  // namespace bw
