/*
 * Finds, for each selected item, the folders that may hold protected places, searches each one's
 * listings for protected entries under one deadline shared by the whole review, and turns each hit
 * into a warning added to the caller's list only once. Each folder is opened through anchor_path
 * and walked by visit_kept_places with two callbacks: `keep` decides which places are kept, and
 * `found` counts them and remembers the least path seen.
 */
#include "clean/kept_places_review.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "removal/anchored_path.hpp"
#include "sizing/kept_places.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// The selected paths of an item that can hold protected places: its folder, or the listed
// support paths of an application's item.
std::vector<fs::path> selected_paths(const CatalogItem& item) {
  // Items of any other logical kind give no paths, so they never warn.
  if (item.logical_kind != LogicalKind::fs_tree) return {};
  std::vector<fs::path> paths = listed_paths(item);
  // With no listed support paths, the item's own path is the only one searched; an item with
  // neither gives nothing.
  if (paths.empty() && item.path) paths.push_back(*item.path);
  return paths;
}

std::optional<std::string> kept_places_warning(const fs::path& path, const ProtectedPolicy& policy,
                                               Clock::time_point deadline) {
  struct stat st {};
  // A path that is itself protected, fails lstat, or is not a directory gets no warning; lstat
  // does not follow links, so a link to a folder is skipped too.
  if (policy.is_protected(path.native()) || ::lstat(path.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const auto entry = anchor_path(path);
  if (!entry) return std::nullopt;
  bool out_of_time = false;
  std::uint64_t count = 0;
  std::optional<fs::path> first;
  const PlaceTest keep = [&](const fs::path& place) {
    // The deadline is shared by every item, so a slow first folder leaves less time for the rest;
    // once it passes, the flag stays set and `found` refuses every later place.
    out_of_time = out_of_time || Clock::now() > deadline;
    return out_of_time || policy.is_protected(place.native());
  };
  const PlaceVisitor found = [&](const fs::path& place) {
    if (out_of_time) return false;
    ++count;
    // The place named is the least native path, not the first visited, so the text does not hang
    // on listing order: finding "/a/z" then "/a/b" names "/a/b".
    if (!first || place.native() < first->native()) first = place;
    return true;
  };
  (void)visit_kept_places(entry->parent.get(), entry->name.c_str(), entry->real_path, keep, found);
  if (count == 0) return std::nullopt;
  return fmt::format("{} keeps {} protected place{} inside it (the first: {})", path_text(path),
                     count, count == 1 ? "" : "s", path_text(*first));
}

}  // namespace

void add_kept_places_warnings(const std::vector<CatalogItem>& items, const ProtectedPolicy& policy,
                              std::vector<std::string>& warnings) {
  const Clock::time_point deadline = Clock::now() + kKeptPlacesReviewLimit;
  for (const CatalogItem& item : items) {
    for (const fs::path& path : selected_paths(item)) {
      auto warning = kept_places_warning(path, policy, deadline);
      // Two items selecting the same folder give the same text, which is added once.
      if (warning && std::find(warnings.begin(), warnings.end(), *warning) == warnings.end())
        warnings.push_back(std::move(*warning));
    }
  }
}

}  // namespace bw
