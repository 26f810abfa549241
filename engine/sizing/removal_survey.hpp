#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "policy/protected_paths.hpp"
#include "sizing/untouched_part.hpp"

namespace bw {

// What a permanent removal of a folder leaves on the disk.
struct RemovalSurvey {
  // The protected folders inside, which stay with what they hold; measured by the caller.
  std::vector<std::filesystem::path> kept_folders;
  // The other protected entries inside, and the folders that lead to protected places with the
  // folder itself: each its own blocks.
  std::uint64_t kept_bytes = 0;
  // Files that also have a name outside the folder: they stay. Those with a name in a kept
  // folder are counted with it instead.
  std::uint64_t linked_bytes = 0;
  // The first folder found inside that this process may not empty (never for the administrator).
  std::optional<UntouchedPart> untouched;
  bool incomplete = false;  // something could not be read: both figures are lower bounds
  bool timed_out = false;   // the limit, or a stop, ended the survey early
};

// Surveys the folder whose real path is `root` (judged by `policy`) in one parallel walk that
// visits hidden entries too, as du does, and never leaves the folder's file system. Stops at
// `limit` or when `stop` is asked.
RemovalSurvey survey_removal(const std::filesystem::path& root, std::chrono::nanoseconds limit,
                             const ProtectedPolicy& policy, std::stop_token stop);

}  // namespace bw
