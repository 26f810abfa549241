#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"

namespace bw {

// The first entry below the pinned folder `entry` that `keep` names, by its real path; nullopt
// when there is none or `entry` is not a folder. Folders are opened without following links and
// a folder of another file system is not entered, as a removal does. The errno when a folder
// cannot be read: what it holds cannot be told.
std::expected<std::optional<std::filesystem::path>, int> first_kept_place(const AnchoredPath& entry,
                                                                          const KeepTest& keep);

// Every entry below the pinned folder `entry` that `keep` names, searched as first_kept_place
// searches, in the order met.
std::expected<std::vector<std::filesystem::path>, int> kept_places(const AnchoredPath& entry,
                                                                   const KeepTest& keep);

}  // namespace bw
