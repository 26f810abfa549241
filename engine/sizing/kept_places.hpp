#pragma once

#include <expected>
#include <filesystem>
#include <functional>

namespace bw {

// Names the entries a removal keeps, by their real path.
using PlaceTest = std::function<bool(const std::filesystem::path&)>;
// Told of one kept entry; false ends the search.
using PlaceVisitor = std::function<bool(const std::filesystem::path&)>;
// Names a folder, `name` below the open folder `dir`, that stays as a whole: one a removal could
// not empty.
using FolderTest = std::function<bool(int dir, const char* name)>;

// Tells `found` of each entry below the folder `name` of the open folder `dir` (AT_FDCWD for a
// path) that `keep` names, without looking inside it; `path` is that folder's real path. Folders
// are opened without following links and a folder of another file system is not entered, as a
// removal does; only the listings are read. Nothing is told when the entry is not a folder. The
// errno when a folder cannot be read: what it holds cannot be told. A folder `stays` names is
// told to `staying` instead of being entered (`keep` is asked first).
std::expected<void, int> visit_kept_places(int dir, const char* name,
                                           const std::filesystem::path& path, const PlaceTest& keep,
                                           const PlaceVisitor& found, const FolderTest& stays = {},
                                           const PlaceVisitor& staying = {});

}  // namespace bw
