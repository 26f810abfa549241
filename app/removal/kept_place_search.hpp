#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"

namespace bw {

// What a move of a folder leaves where it is, by real path in the order met: the entries below
// it that `keep` names, and the folders below it of another owner that the running user may not
// write or search (nothing in them could be moved out, nor removed from the Trash).
struct PlacesLeft {
  std::vector<std::filesystem::path> kept;
  std::vector<std::filesystem::path> closed;
};

// Every place a move of the pinned folder `entry` leaves, found by one search. Folders are opened
// without following links and a folder of another file system is not entered, as a removal does;
// nothing is found when `entry` is not a folder. The errno when a folder cannot be read: what it
// holds cannot be told.
std::expected<PlacesLeft, int> places_left(const AnchoredPath& entry, const KeepTest& keep);

// Whether the same search finds any such place; it stops at the first.
std::expected<bool, int> leaves_any_place(const AnchoredPath& entry, const KeepTest& keep);

}  // namespace bw
