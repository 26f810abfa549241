/*
 * Collects scan notes per thread, each only once, and hands them over in a single take that
 * empties the list. It also wraps the trust check, so that a refused place leaves a note naming
 * it.
 */
#include "catalog/scan_notes.hpp"

#include <algorithm>
#include <utility>

#include "catalog/scan_helpers.hpp"

namespace bw {
namespace {

thread_local std::vector<std::string> tls_notes;

}  // namespace

void add_scan_note(std::string note) {
  // A linear search keeps only the first copy, so several items refused for the same reason add
  // one note.
  if (std::ranges::find(tls_notes, note) == tls_notes.end()) tls_notes.push_back(std::move(note));
}

std::vector<std::string> take_scan_notes() { return std::exchange(tls_notes, {}); }

std::string not_offered_note(std::string_view refusal) {
  return std::string(refusal) + ", so it is not offered.";
}

std::optional<std::filesystem::path> offered_place(const std::filesystem::path& place,
                                                   PlaceKind kind, PlaceRule rule) {
  // Checked before the trust check, so a place that does not exist never produces a refusal note.
  if (!path_exists(place)) return std::nullopt;
  auto trusted = trusted_place(place, kind, current_home_policy(), rule);
  if (!trusted) {
    add_scan_note(not_offered_note(trusted.error()));
    return std::nullopt;
  }
  return std::move(*trusted);
}

}  // namespace bw
