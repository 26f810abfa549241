/*
 * Runs one search below a pinned folder for what a move would leave behind, using
 * visit_kept_places with refuses_emptying_at as the test for closed folders. places_left collects
 * both kinds of place into lists. leaves_any_place passes a single visitor for both kinds, and its
 * false return ends the search at the first place found.
 */
#include "removal/kept_place_search.hpp"

#include "removal/owner_access.hpp"
#include "sizing/kept_places.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

std::expected<void, int> visit_places_left(const AnchoredPath& entry, const KeepTest& keep,
                                           const PlaceVisitor& kept, const PlaceVisitor& closed) {
  return visit_kept_places(entry.parent.get(), entry.name.c_str(), entry.real_path, keep, kept,
                           refuses_emptying_at, closed);
}

}  // namespace

std::expected<PlacesLeft, int> places_left(const AnchoredPath& entry, const KeepTest& keep) {
  PlacesLeft places;
  // Builds a visitor that appends to the given list and returns true, so the search runs to the
  // end.
  const auto into = [](std::vector<fs::path>& found) {
    return [&found](const fs::path& place) {
      found.push_back(place);
      return true;
    };
  };
  auto searched = visit_places_left(entry, keep, into(places.kept), into(places.closed));
  if (!searched) return std::unexpected(searched.error());
  return places;
}

std::expected<bool, int> leaves_any_place(const AnchoredPath& entry, const KeepTest& keep) {
  bool any = false;
  const PlaceVisitor first = [&](const fs::path&) {
    any = true;
    return false;
  };
  auto searched = visit_places_left(entry, keep, first, first);
  if (!searched) return std::unexpected(searched.error());
  return any;
}

}  // namespace bw
