#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "removal/anchored_path.hpp"
#include "removal/unique_fd.hpp"
#include "sizing/path_size.hpp"

namespace bw {

// Why an item's path is not held as the object its scan recorded: it is no longer there (or
// may not be looked at), something else stands in its place (a folder above became a link, the
// folder or the object is another one, or the scan recorded nothing there), or the system
// could not look (out of descriptors or memory, a read error).
enum class PlaceMiss { gone, changed, unreadable };

// The miss an errno of pinning or checking a path stands for.
PlaceMiss place_miss_of(int error_number);

// Pins `path` as the clean does and checks its folder and the object in it against what the
// scan recorded. A rescan or an opened folder works only on an object held this way, and never
// records its place again: what the scan recorded stays what the clean checks against.
std::expected<AnchoredPath, PlaceMiss> hold_recorded_place(
    const std::filesystem::path& path, const std::optional<ObjectPlace>& recorded);

// The same check once a walk by path is done: anything but the recorded object still there,
// gone included, means the walk may have measured something else (changed), unless the system
// could not look (unreadable).
std::expected<void, PlaceMiss> recheck_recorded_place(const std::filesystem::path& path,
                                                      const std::optional<ObjectPlace>& recorded);

// Opens the held object as a folder to look up its children in; ENOTDIR when it is no folder,
// ESTALE when the folder opened is not the one recorded, else the errno of the open.
std::expected<UniqueFd, int> open_held_folder(const AnchoredPath& held);

// One support path of an application's leftovers item, measured where the scan recorded it.
struct MeasuredSupportPath {
  std::filesystem::path path;
  PathSize size;
  ObjectPlace place;
};

// Measures the support paths an application's leftovers item lists, never its bundle, within
// `limit` for all of them; each is held to its recorded place (a file with its contents as they
// are now, which its `place` then records) before and after its walk.
// Protected paths, paths gone and paths the scan did not find are left out; a walk cut short
// ends the list there (its size says so). Fails when a path is no longer what was recorded or
// cannot be looked at.
std::expected<std::vector<MeasuredSupportPath>, PlaceMiss> measure_support_paths(
    const CatalogItem& item, std::chrono::nanoseconds limit);

// True for an application's leftovers item: its action key lists its support paths.
bool is_app_leftovers(const CatalogItem& item);

}  // namespace bw
