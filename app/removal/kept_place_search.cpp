#include "removal/kept_place_search.hpp"

#include "sizing/kept_places.hpp"

namespace bw {
namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, int> first_kept_place(const AnchoredPath& entry,
                                                             const KeepTest& keep) {
  std::optional<fs::path> first;
  auto searched = visit_kept_places(entry.parent.get(), entry.name.c_str(), entry.real_path, keep,
                                    [&](const fs::path& place) {
                                      first = place;
                                      return false;
                                    });
  if (!searched) return std::unexpected(searched.error());
  return first;
}

std::expected<std::vector<fs::path>, int> kept_places(const AnchoredPath& entry,
                                                      const KeepTest& keep) {
  std::vector<fs::path> places;
  auto searched = visit_kept_places(entry.parent.get(), entry.name.c_str(), entry.real_path, keep,
                                    [&](const fs::path& place) {
                                      places.push_back(place);
                                      return true;
                                    });
  if (!searched) return std::unexpected(searched.error());
  return places;
}

}  // namespace bw
