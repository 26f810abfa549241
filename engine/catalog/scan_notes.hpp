#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/trusted_place.hpp"

namespace bw {

// What a category's scan found but does not offer, or offers only in part, is told in the
// category's notes. One category scans on one thread, so the notes are gathered per thread, as
// the partial flag is.
void add_scan_note(std::string note);

// The notes gathered on this thread since the last take, each once, in the order made; the
// thread starts afresh.
std::vector<std::string> take_scan_notes();

// A refusal of the trust check ("<place> <why>") as a note.
std::string not_offered_note(std::string_view refusal);

// The place by its real path when the trust check accepts it; else nothing, and a note names
// the place and why it is not offered. A place that does not exist is nothing, without a note.
std::optional<std::filesystem::path> offered_place(const std::filesystem::path& place,
                                                   PlaceKind kind,
                                                   PlaceRule rule = PlaceRule::whole);

}  // namespace bw
